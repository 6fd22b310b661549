#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tonwick {

using UuidBytes = std::array<std::uint8_t, 16>;

// A new random UUID version 4 as 36 lower-case characters (8-4-4-4-12).
std::string new_id();

// Accepts 32 hexadecimal digits in either case, written plain, hyphenated
// 8-4-4-4-12, hyphenated inside "{" "}", or hyphenated after "urn:uuid:".
std::optional<UuidBytes> parse_uuid(std::string_view text);

}  // namespace tonwick
