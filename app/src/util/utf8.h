#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tonwick {

// Number of Unicode code points in valid UTF-8 text.
std::size_t code_point_length(std::string_view text);

// The first `count` code points of valid UTF-8 text (all of it when it is shorter).
std::string_view first_code_points(std::string_view text, std::size_t count);

// The text without Unicode White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// True when nothing is left after removing Unicode White_Space characters from both ends.
bool is_blank(std::string_view text);

bool is_valid_utf8(std::string_view bytes);

// The bytes as valid UTF-8: every ill-formed sequence becomes U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Unicode lower case of the whole text (full case mapping, locale independent).
std::string to_lower(std::string_view text);

}  // namespace tonwick
