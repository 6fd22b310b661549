#pragma once

#include "studio/studio.h"

namespace tonwick {

// The one door for named operations: the assistant's tool calls (local false)
// and the web UI's local actions and library tools (local true).
std::expected<Json, std::string> handle_tool(Studio& studio, std::string_view name, const Json& arguments,
                                             bool local);

}  // namespace tonwick
