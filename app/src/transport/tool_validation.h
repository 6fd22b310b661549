#pragma once

#include "util/json.h"

#include <expected>
#include <string>
#include <string_view>

namespace tonwick {

// Checks a tool call against the input schema of that tool in the tool catalogue:
// "unknown_tool" for a name the catalogue lacks, "invalid_arguments: <first error>"
// for arguments the schema refuses.
std::expected<void, std::string> validate_tool_arguments(std::string_view name, const Json& arguments);

}  // namespace tonwick
