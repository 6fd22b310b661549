#pragma once

// The library tools by family; Store::execute_tool dispatches on their names.

#include "store/store.h"

#include <span>
#include <string_view>

namespace tonwick {

using ToolFunction = Store::ToolResult (*)(Store& store, const Json& arguments, bool local);

struct ToolEntry {
  std::string_view name;
  ToolFunction run;
};

std::span<const ToolEntry> session_tools();
std::span<const ToolEntry> recording_tools();
std::span<const ToolEntry> memo_tools();
std::span<const ToolEntry> taxonomy_tools();
std::span<const ToolEntry> status_tools();
std::span<const ToolEntry> note_tools();

}  // namespace tonwick
