/*
 * Reads the graphical session's traces from the running system: the user manager's environment
 * over the bus, with a time limit, and the runtime folder by testing file types.
 */
#include "mcp/session_source.h"

#include "mcp/user_manager_bus.h"

#include <system_error>

namespace tonwick::mcp {
namespace {

// A bus that does not answer at once is hung; twk-mcp's start waits for it.
constexpr std::chrono::milliseconds kBusTimeout{3000};

// The overload with an error code does not throw for file system errors; a path that is missing or
// cannot be examined counts as no socket.
bool socket_at(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_socket(path, error);
}

}  // namespace

std::expected<std::vector<std::string>, std::string> SystemSessionSource::user_manager_environment(
    const std::string& bus_address) const {
  return read_user_manager_environment(bus_address, kBusTimeout);
}

RuntimeFolderContents SystemSessionSource::runtime_folder(const std::filesystem::path& folder) const {
  std::error_code error;
  return {
      .exists = std::filesystem::is_directory(folder, error),
      .session_bus = socket_at(folder / "bus"),
      .wayland_display = socket_at(folder / "wayland-0"),
      .sound_server = socket_at(folder / "pulse" / "native"),
  };
}

}  // namespace tonwick::mcp
