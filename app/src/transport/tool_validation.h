#pragma once

#include "transport/json_schema.h"
#include "util/json.h"

#include <expected>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <utility>

namespace tonwick {

// Tool name -> the compiled "inputSchema" of that tool in the tool catalogue.
using ToolValidatorTable = std::map<std::string, JsonSchema, std::less<>>;

// The table built from TOOLS_JSON on the first call, from any thread; later calls
// share it. A catalogue that does not build is a defect of the program: the
// reason goes to standard error and the process aborts.
const ToolValidatorTable& tool_validators();

// One catalogue element as (its "name", its compiled "inputSchema").
std::expected<std::pair<std::string, JsonSchema>, std::string> compile_tool_validator(const Json& tool);

// The table of a whole catalogue text, or why it cannot be built.
std::expected<ToolValidatorTable, std::string> build_tool_validators(std::string_view catalogue);

// Checks a tool call against the input schema of that tool in the tool catalogue:
// "unknown_tool" for a name the catalogue lacks, "invalid_arguments: <first error>"
// for arguments the schema refuses.
std::expected<void, std::string> validate_tool_arguments(std::string_view name, const Json& arguments);

}  // namespace tonwick
