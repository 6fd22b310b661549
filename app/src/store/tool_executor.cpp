/*
 * Finds a library tool by name across the tool families and runs it on the store; the table is
 * built on the first call and kept for later ones.
 */
#include "store/store.h"

#include "store/tool_families.h"

#include <array>
#include <functional>
#include <map>

namespace tonwick {
namespace {

using DispatchTable = std::map<std::string_view, ToolFunction, std::less<>>;

DispatchTable build_dispatch_table() {
  DispatchTable table;
  const std::array families = {session_tools(),  recording_tools(), memo_tools(),
                               taxonomy_tools(), status_tools(),    note_tools()};
  for (const auto& family : families) {
    // emplace keeps the entry already present, so if two families used one name, the family listed
    // first would win.
    for (const ToolEntry& entry : family) table.emplace(entry.name, entry.run);
  }
  return table;
}

}  // namespace

Store::ToolResult Store::execute_tool(std::string_view name, const Json& arguments, bool local) {
  static const DispatchTable table = build_dispatch_table();
  const auto found = table.find(name);
  if (found == table.end()) return std::unexpected("unknown_tool: " + std::string(name));
  return found->second(*this, arguments, local);
}

}  // namespace tonwick
