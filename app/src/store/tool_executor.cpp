#include "store/store.h"

namespace tonwick {

Store::ToolResult Store::execute_tool(std::string_view name, const Json& /*arguments*/, bool /*local*/) {
  return std::unexpected("unknown_tool: " + std::string(name));
}

}  // namespace tonwick
