#pragma once

namespace tonwick::mcp {

// The program: serves MCP on standard input and output in the data folder of
// the environment until standard input ends. Returns the exit status.
int server_main();

}  // namespace tonwick::mcp
