#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace tonwick {

// The error of a step that gave up because its stop token was triggered: not a failure of the step.
inline constexpr std::string_view kWorkAbandoned = "work_abandoned";

inline std::unexpected<std::string> work_abandoned() { return std::unexpected(std::string(kWorkAbandoned)); }

}  // namespace tonwick
