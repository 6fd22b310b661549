#pragma once

#include <string_view>

namespace tonwick {

// The tool catalogue: the text of one JSON array of the MCP tools, each with
// "name", "description", "inputSchema" and "annotations". It is tools.json beside
// this header, compiled into the program at build time, so it never changes at run time.
extern const std::string_view TOOLS_JSON;

}  // namespace tonwick
