#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace tonwick::mcp {

// The environment block of the systemd user manager ("NAME=value" entries:
// the property "Environment" of org.freedesktop.systemd1.Manager) on the
// session bus at `bus_address`, or why it could not be read. No step waits
// longer than `timeout`.
//
// sd-bus is loaded from libsystemd on the first call, not linked: twk-mcp asks
// the session bus only when it was started without a display, and loading the
// library and what it depends on would slow every other start.
std::expected<std::vector<std::string>, std::string> read_user_manager_environment(
    const std::string& bus_address, std::chrono::milliseconds timeout);

}  // namespace tonwick::mcp
