#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tonwick::mcp {

// What a desktop session leaves in the user's runtime folder.
struct RuntimeFolderContents {
  bool exists = false;
  bool session_bus = false;      // the socket "bus"
  bool wayland_display = false;  // the socket "wayland-0"
  bool sound_server = false;     // the socket "pulse/native"
};

// Where the graphical session's environment is read from: the systemd user
// manager over the session bus, and the runtime folder itself.
class SessionSource {
 public:
  virtual ~SessionSource() = default;

  // The user manager's environment block ("NAME=value" entries) on the bus at
  // `bus_address`, or why it could not be read.
  virtual std::expected<std::vector<std::string>, std::string> user_manager_environment(
      const std::string& bus_address) const = 0;

  virtual RuntimeFolderContents runtime_folder(const std::filesystem::path& folder) const = 0;
};

// The machine's session: the bus over sd-bus (loaded on the first read) and the file system.
class SystemSessionSource final : public SessionSource {
 public:
  std::expected<std::vector<std::string>, std::string> user_manager_environment(
      const std::string& bus_address) const override;
  RuntimeFolderContents runtime_folder(const std::filesystem::path& folder) const override;
};

}  // namespace tonwick::mcp
