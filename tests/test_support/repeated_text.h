#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tonwick {

// `piece` written `count` times: long texts of multi-byte characters for length limits.
inline std::string repeated(std::size_t count, std::string_view piece) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += piece;
  return text;
}

}  // namespace tonwick
