#include "transport/tool_validation.h"

namespace tonwick {

// The catalogue holds no tools yet, so every catalogue name is unknown for now.
std::expected<void, std::string> validate_tool_arguments(std::string_view /*name*/, const Json& /*arguments*/) {
  return std::unexpected("unknown_tool");
}

}  // namespace tonwick
