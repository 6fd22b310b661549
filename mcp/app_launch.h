#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tonwick::mcp {

// The absolute path of the running program, from /proc/self/exe (never argv[0]).
std::expected<std::filesystem::path, std::string> own_executable_path();

// The desktop program in the server's own folder: "Tonwick", or "app" (not
// checked) when no "Tonwick" stands there.
std::expected<std::filesystem::path, std::string> application_beside_server();

// Starts `program` with the single argument "--mcp-launch" and the
// environment `environment` ("NAME=value" entries) in a session of its own,
// with standard input, output and error on /dev/null and no other descriptor
// of ours, so it never writes into the MCP stream or holds its pipes open.
// Nobody waits for it. The system's error text when it cannot start.
std::expected<void, std::string> spawn_application(const std::filesystem::path& program,
                                                   const std::vector<std::string>& environment);

}  // namespace tonwick::mcp
