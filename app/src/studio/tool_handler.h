#pragma once

#include "studio/studio.h"

namespace tonwick {

// The one door for named operations: the assistant's tool calls (local false)
// and the web UI's local actions and library tools (local true). An answer that
// is the whole view comes as the mark studio_view_answer(), which the caller
// makes into what it sends (or drops, when it needs only the outcome).
std::expected<Json, std::string> answer_operation(Studio& studio, std::string_view name, const Json& arguments,
                                                  bool local);

// The checks an operation passes before it runs (its arguments, the assistant's
// access, the busy rule); a local one also clears the background error.
std::expected<void, std::string> admit_operation(Studio& studio, std::string_view name, const Json& arguments,
                                                 bool local);

// answer_operation with the view made in place of its mark.
std::expected<Json, std::string> handle_tool(Studio& studio, std::string_view name, const Json& arguments,
                                             bool local);

}  // namespace tonwick
