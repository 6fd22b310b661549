#pragma once

// The application's fixed configuration, compiled into the program: its
// identity, the window the desktop shell creates at start, the content
// security policy of the web UI and the grant of the shell's own commands,
// and the package information. Nothing here is read from disk or from the
// user's settings; the version, the description and the identifier come from
// the build (CMakeLists.txt), which names the installed desktop entry and
// icons after the same identifier.

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

// A window as configured. Sizes are logical pixels; a minimum of 0 means none.
struct WindowConfig {
  std::string label;
  std::string route;  // the page's path inside the web UI, without the leading "/"
  std::string title;
  double width = 0;
  double height = 0;
  double min_width = 0;
  double min_height = 0;
  bool visible = true;
};

// Which of the shell's own commands ("plugin:<plug-in>|<command>") a page may
// call: every entry names the window labels whose local pages may call it; a
// command that is not in the map is refused.
struct PermissionGrant {
  std::map<std::string, std::vector<std::string>, std::less<>> commands;
  // The URL schemes that "plugin:opener|open_url" may hand to the desktop.
  std::vector<std::string> open_url_schemes;
};

// What the desktop shell's updater reads when the web UI asks it to check.
struct UpdaterConfig {
  // The release description's address: the build's update server followed by
  // kUpdatePath; empty when the build names no update server.
  std::string endpoint;
  std::string public_key;  // minisign
};

inline constexpr std::string_view kUpdatePath = "/tonwick/updates/windows/latest.json";

struct AppConfig {
  std::string product_name;
  std::string version;
  std::string identifier;
  WindowConfig main_window;
  // The policy of every HTML page; the shell adds the hashes of the bundle's inline scripts.
  std::string content_security_policy;
  PermissionGrant grant;
  UpdaterConfig updater;
};

// What the package says of itself, handed to the shell beside the configuration.
struct PackageInfo {
  std::string name;
  std::string version;  // what "plugin:app|version" answers
  std::vector<std::string> authors;
  std::string description;
  std::string package_name;  // the build's internal name of the package
};

// The configuration, built on first use and read-only afterwards.
const AppConfig& app_config();

// The package information, built on first use and read-only afterwards.
const PackageInfo& package_info();

// True when `grant` lets a local page in the window `label` call `command`.
bool grant_allows(const PermissionGrant& grant, std::string_view command, std::string_view label);

// True when `url` has one of the scheme scope's schemes ("https://...", "mailto:...").
bool url_in_open_scope(const PermissionGrant& grant, std::string_view url);

}  // namespace tonwick
