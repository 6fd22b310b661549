#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tonwick {

// Number of Unicode code points in valid UTF-8 text.
std::size_t code_point_length(std::string_view text);

// The first `count` code points of valid UTF-8 text (all of it when it is shorter).
std::string_view first_code_points(std::string_view text, std::size_t count);

bool is_valid_utf8(std::string_view bytes);

// The bytes as valid UTF-8: every ill-formed sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tonwick
