#include "config/app_config.h"

#include "transport/app_version.h"
#include "util/ascii.h"

#include <algorithm>

namespace tonwick {
namespace {

// The shell commands the web UI calls, and nothing more: the version, event
// subscriptions, opening web and mail addresses, the updater, a restart and
// whether the window's page was loaded again after it was lost.
constexpr std::string_view kGrantedCommands[] = {
    "plugin:app|version",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:opener|open_url",
    "plugin:process|restart",
    "plugin:resources|close",
    "plugin:updater|check",
    "plugin:updater|download",
    "plugin:updater|download_and_install",
    "plugin:updater|failed_update",
    "plugin:updater|install",
    "plugin:window|page_reloaded",
};

PermissionGrant make_grant() {
  // The application's two windows share the grant.
  const std::vector<std::string> windows = {"main", "mini"};
  PermissionGrant grant;
  for (const std::string_view command : kGrantedCommands) grant.commands.emplace(command, windows);
  grant.open_url_schemes = {"mailto", "tel", "http", "https"};
  return grant;
}

UpdaterConfig make_updater_config() {
  const std::string_view server = TONWICK_UPDATE_SERVER;
  return UpdaterConfig{.endpoint = server.empty() ? "" : std::string(server) + std::string(kUpdatePath),
                       .public_key = TONWICK_UPDATE_PUBLIC_KEY};
}

AppConfig make_config() {
  return AppConfig{
      .product_name = "Tonwick",
      .version = std::string(kApplicationVersion),
      .identifier = TONWICK_APP_ID,
      .main_window = WindowConfig{.label = "main", .route = "", .title = "Tonwick", .width = 1180, .height = 800,
                                  .min_width = 760, .min_height = 620, .visible = false},
      // Commands reach the back end through the shell's script message
      // handler, which is no fetch and needs no entry under connect-src, so
      // nothing is added there: a page cannot reach any host at all.
      .content_security_policy = "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'; "
                                 "img-src 'self' data:; connect-src ipc:",
      .grant = make_grant(),
      .updater = make_updater_config(),
  };
}

PackageInfo make_package_info() {
  return PackageInfo{
      .name = "Tonwick",
      .version = std::string(kApplicationVersion),
      .authors = {"Brellow Works"},
      .description = "Tonwick — " TONWICK_DESCRIPTION,
      .package_name = "app",
  };
}

}  // namespace

const AppConfig& app_config() {
  static const AppConfig config = make_config();
  return config;
}

const PackageInfo& package_info() {
  static const PackageInfo info = make_package_info();
  return info;
}

bool grant_allows(const PermissionGrant& grant, std::string_view command, std::string_view label) {
  const auto found = grant.commands.find(command);
  if (found == grant.commands.end()) return false;
  return std::ranges::find(found->second, label) != found->second.end();
}

bool url_in_open_scope(const PermissionGrant& grant, std::string_view url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string_view::npos) return false;
  std::string scheme(url.substr(0, colon));
  std::ranges::transform(scheme, scheme.begin(), ascii_lower);
  if (std::ranges::find(grant.open_url_schemes, scheme) == grant.open_url_schemes.end()) return false;
  // A web address needs a host: "https:" alone or "https:/x" opens nothing sensible.
  if (scheme == "http" || scheme == "https") return url.substr(colon).starts_with("://") && url.size() > colon + 3;
  return url.size() > colon + 1;
}

}  // namespace tonwick
