#pragma once

// Text helpers that need the Unicode character database. They live apart from
// util/utf8.h so that twk-mcp, which needs none of them, does not load ICU.

#include <string>
#include <string_view>

namespace tonwick {

// The text without Unicode White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

// True when nothing is left after removing Unicode White_Space characters from both ends.
bool is_blank(std::string_view text);

// Unicode lower case of the whole text (full case mapping, locale independent).
std::string to_lower(std::string_view text);

}  // namespace tonwick
