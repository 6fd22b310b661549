/*
 * Looks through the names directly inside the directory; one that cannot be opened or read further
 * counts as having no render node.
 */
#include "platform/shell/render_node.h"

#include <system_error>

namespace tonwick {

bool has_render_node(const std::filesystem::path& dri) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(dri, error), end; !error && entry != end; entry.increment(error)) {
    if (entry->path().filename().string().starts_with("renderD")) return true;
  }
  return false;
}

}  // namespace tonwick
