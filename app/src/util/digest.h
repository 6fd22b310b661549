#pragma once

#include <string>
#include <string_view>

namespace tonwick {

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// Standard Base64 (alphabet with "+" and "/") with "=" padding.
std::string base64_encode(std::string_view bytes);

}  // namespace tonwick
