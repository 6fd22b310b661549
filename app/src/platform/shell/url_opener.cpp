/*
 * Asks GIO to launch the address's default handler and, on failure, copies the message out before
 * the GError is freed.
 */
#include "platform/shell/url_opener.h"

#include <gio/gio.h>

namespace tonwick {

std::expected<void, std::string> open_url_with_desktop(const std::string& url) {
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error) != FALSE) return {};
  std::string text = error != nullptr ? error->message : "no program opens " + url;
  g_clear_error(&error);
  return std::unexpected(std::move(text));
}

}  // namespace tonwick
