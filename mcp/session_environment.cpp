#include "mcp/session_environment.h"

#include <array>
#include <string_view>

extern char** environ;

namespace tonwick::mcp {
namespace {

using namespace std::string_view_literals;

// What a desktop program needs of the session, and nothing else of the
// manager's environment (which may hold agents' sockets and the like).
constexpr std::array kSessionVariables = {
    // the display and the right to use it
    "DISPLAY"sv, "WAYLAND_DISPLAY"sv, "XAUTHORITY"sv,
    // the runtime folder, the session bus and the sound server
    "XDG_RUNTIME_DIR"sv, "DBUS_SESSION_BUS_ADDRESS"sv, "PULSE_SERVER"sv,
    // the data folder, which both programs must agree on, and the user's other folders
    "LOCALAPPDATA"sv, "XDG_DATA_HOME"sv, "XDG_CONFIG_HOME"sv, "XDG_CACHE_HOME"sv, "XDG_DATA_DIRS"sv,
    "XDG_CONFIG_DIRS"sv,
    // which desktop runs
    "XDG_SESSION_TYPE"sv, "XDG_CURRENT_DESKTOP"sv, "XDG_SESSION_DESKTOP"sv, "DESKTOP_SESSION"sv,
    // language and text input
    "LANG"sv, "LANGUAGE"sv, "GTK_IM_MODULE"sv, "XMODIFIERS"sv};

bool is_session_variable(std::string_view name) {
  if (name.starts_with("LC_")) return true;
  for (const auto known : kSessionVariables) {
    if (name == known) return true;
  }
  return false;
}

std::string value_of(const EnvironmentVariables& variables, std::string_view name) {
  const auto found = variables.find(name);
  return found == variables.end() ? std::string() : found->second;
}

bool names_display(const EnvironmentVariables& variables) {
  return !value_of(variables, "DISPLAY").empty() || !value_of(variables, "WAYLAND_DISPLAY").empty();
}

// Sets `name` unless it already has a non-empty value.
void fill_gap(EnvironmentVariables& variables, std::string_view name, const std::string& value) {
  if (value.empty()) return;
  const auto found = variables.find(name);
  if (found == variables.end()) {
    variables.emplace(name, value);
  } else if (found->second.empty()) {
    found->second = value;
  }
}

std::filesystem::path runtime_folder_of(const EnvironmentVariables& own, uid_t uid) {
  const std::filesystem::path given = value_of(own, "XDG_RUNTIME_DIR");
  if (given.is_absolute()) return given;
  return std::filesystem::path("/run/user") / std::to_string(uid);
}

// The session bus's address and what the user manager on it holds; a note on
// what was missing when it gave no display.
std::string take_user_manager_environment(EnvironmentVariables& variables, const std::filesystem::path& runtime,
                                          const RuntimeFolderContents& contents, const SessionSource& source) {
  std::string address = value_of(variables, "DBUS_SESSION_BUS_ADDRESS");
  if (address.empty() && contents.session_bus) address = "unix:path=" + (runtime / "bus").string();
  if (address.empty()) {
    return "no session bus (DBUS_SESSION_BUS_ADDRESS is not set and there is no " + (runtime / "bus").string() + ")";
  }
  const auto entries = source.user_manager_environment(address);
  if (!entries) return "the systemd user manager's environment cannot be read over the session bus: " + entries.error();
  for (const auto& entry : *entries) {
    const auto equals = entry.find('=');
    if (equals == std::string::npos) continue;
    const std::string_view name = std::string_view(entry).substr(0, equals);
    if (is_session_variable(name)) fill_gap(variables, name, entry.substr(equals + 1));
  }
  return "the systemd user manager's environment names no display";
}

// What the runtime folder itself shows; a note on what was missing when it gave no display.
std::string take_runtime_folder(EnvironmentVariables& variables, const std::filesystem::path& runtime,
                                const RuntimeFolderContents& contents) {
  if (!contents.exists) return runtime.string() + " does not exist";
  fill_gap(variables, "XDG_RUNTIME_DIR", runtime.string());
  if (contents.session_bus) fill_gap(variables, "DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (runtime / "bus").string());
  if (contents.sound_server) fill_gap(variables, "PULSE_SERVER", "unix:" + (runtime / "pulse" / "native").string());
  // Only when nothing named a display: an X session may leave a compositor's socket behind.
  if (contents.wayland_display && !names_display(variables)) fill_gap(variables, "WAYLAND_DISPLAY", "wayland-0");
  return runtime.string() + " holds no wayland-0";
}

}  // namespace

SessionEnvironment session_environment(const EnvironmentVariables& own, uid_t uid, const SessionSource& source) {
  if (names_display(own)) return {.variables = own, .missing_display = {}};
  SessionEnvironment session{.variables = own, .missing_display = {}};
  const auto runtime = runtime_folder_of(own, uid);
  const auto contents = source.runtime_folder(runtime);
  const std::string bus_note = take_user_manager_environment(session.variables, runtime, contents, source);
  const std::string folder_note = take_runtime_folder(session.variables, runtime, contents);
  if (!names_display(session.variables)) {
    session.missing_display =
        "no graphical session: DISPLAY and WAYLAND_DISPLAY are not set; " + bus_note + "; " + folder_note;
  }
  return session;
}

EnvironmentVariables process_environment() {
  EnvironmentVariables variables;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const auto equals = text.find('=');
    // The first of two entries of one name is the one getenv() gives.
    if (equals != std::string_view::npos) variables.emplace(text.substr(0, equals), text.substr(equals + 1));
  }
  return variables;
}

EnvironmentLookup lookup_in(const EnvironmentVariables& variables) {
  return [&variables](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(name);
    if (found == variables.end()) return std::nullopt;
    return found->second;
  };
}

std::vector<std::string> environment_entries(const EnvironmentVariables& variables) {
  std::vector<std::string> entries;
  entries.reserve(variables.size());
  for (const auto& [name, value] : variables) entries.push_back(name + "=" + value);
  return entries;
}

}  // namespace tonwick::mcp
