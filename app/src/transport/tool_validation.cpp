/*
 * Compiles each catalogue tool's input schema once and checks tool calls against the result. The
 * first validate_tool_arguments call triggers the build through tool_validators, which parses the
 * catalogue text, compiles it element by element and keeps the table for the rest of the process.
 * A build error travels up as text and ends the process, whereas a bad tool call is only an error
 * returned to the caller.
 */
#include "transport/tool_validation.h"

#include "transport/tool_catalogue.h"
#include "util/json_reader.h"

#include <cstdio>
#include <cstdlib>

namespace tonwick {

std::expected<std::pair<std::string, JsonSchema>, std::string> compile_tool_validator(const Json& tool) {
  const auto name = string_member(tool, "name");
  if (!name) return std::unexpected("a tool without a string \"name\"");
  auto schema = JsonSchema::compile(member_or_null(tool, "inputSchema"));
  if (!schema) return std::unexpected("tool \"" + std::string(*name) + "\": " + schema.error());
  return std::pair{std::string(*name), std::move(*schema)};
}

std::expected<ToolValidatorTable, std::string> build_tool_validators(std::string_view catalogue) {
  const auto tools = parse_json(catalogue);
  if (!tools) return std::unexpected(tools.error());
  if (!tools->is_array()) return std::unexpected("the catalogue is not an array");
  ToolValidatorTable table;
  for (const auto& tool : *tools) {
    auto entry = compile_tool_validator(tool);
    if (!entry) return std::unexpected(entry.error());
    // Copied first because the insert below moves the entry away, and the duplicate message still
    // needs the name.
    const std::string name = entry->first;
    if (!table.insert(std::move(*entry)).second) return std::unexpected("tool \"" + name + "\" is listed twice");
  }
  return table;
}

const ToolValidatorTable& tool_validators() {
  // A function-local static: concurrent first callers wait for the one build.
  static const ToolValidatorTable table = [] {
    auto built = build_tool_validators(TOOLS_JSON);
    if (!built) {
      std::fprintf(stderr, "[tools] the tool catalogue is broken: %s\n", built.error().c_str());
      std::abort();
    }
    return std::move(*built);
  }();
  return table;
}

std::expected<void, std::string> validate_tool_arguments(std::string_view name, const Json& arguments) {
  const auto& table = tool_validators();
  // The table's std::less<> comparator lets find take the string_view without building a
  // std::string.
  const auto found = table.find(name);
  if (found == table.end()) return std::unexpected("unknown_tool");
  if (auto violation = found->second.first_violation(arguments)) {
    return std::unexpected("invalid_arguments: " + *violation);
  }
  return {};
}

}  // namespace tonwick
