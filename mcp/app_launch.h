#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <vector>

namespace tonwick::mcp {

// The absolute path of the running program, from /proc/self/exe (never argv[0]).
// Through a symbolic link (bin/twk-mcp of an installed tree) it is the file in
// the program folder.
std::expected<std::filesystem::path, std::string> own_executable_path();

// The desktop program in the server's own folder, "Tonwick"; not checked here:
// starting a missing program fails with the path named.
std::expected<std::filesystem::path, std::string> application_beside_server();

// Starts `program` with the single argument "--mcp-launch" and the
// environment `environment` ("NAME=value" entries) in a session of its own,
// with standard input, output and error on /dev/null and no other descriptor
// of ours, so it never writes into the MCP stream or holds its pipes open.
// Nobody waits for it. When it cannot start: the system's error text, ": " and
// the path, e.g. "No such file or directory (os error 2): /opt/x/Tonwick".
std::expected<void, std::string> spawn_application(const std::filesystem::path& program,
                                                   const std::vector<std::string>& environment);

}  // namespace tonwick::mcp
