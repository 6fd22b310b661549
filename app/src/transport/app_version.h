#pragma once

#include <string_view>

namespace tonwick {

// The version both programs report: the CMake project's version.
inline constexpr std::string_view kApplicationVersion = TONWICK_VERSION;

}  // namespace tonwick
