/*
 * Makes random identifiers and parses the accepted spellings of a UUID into bytes. Parsing chooses
 * the form by length, strips any wrapper and passes every form on to parse_plain, which checks the
 * digits. Malformed input gives an empty optional.
 */
#include "util/uuid.h"

#include "util/random.h"

namespace tonwick {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<UuidBytes> parse_plain(std::string_view digits) {
  if (digits.size() != 32) return std::nullopt;
  UuidBytes bytes{};
  for (std::size_t i = 0; i < 16; ++i) {
    const int high = hex_value(digits[2 * i]);
    const int low = hex_value(digits[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // The first digit is the high half: "a7" gives 10 * 16 + 7 = 167.
    bytes[i] = static_cast<std::uint8_t>(high * 16 + low);
  }
  return bytes;
}

std::optional<UuidBytes> parse_hyphenated(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  std::string digits;
  digits.reserve(32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
    // Hyphens must stand at these four places and nowhere else, so exactly 32 characters are left
    // for parse_plain.
    if (hyphen_place != (text[i] == '-')) return std::nullopt;
    if (!hyphen_place) digits.push_back(text[i]);
  }
  return parse_plain(digits);
}

}  // namespace

std::string new_id() {
  UuidBytes bytes;
  fill_random_bytes(bytes);
  // The fixed bits overwrite random ones: 0xff becomes 0x4f here and 0xbf in byte 8, which leaves
  // 122 random bits.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHexDigits[bytes[i] >> 4]);
    text.push_back(kHexDigits[bytes[i] & 0x0f]);
  }
  return text;
}

std::optional<UuidBytes> parse_uuid(std::string_view text) {
  constexpr std::string_view kUrnPrefix = "urn:uuid:";
  if (text.size() == 32) return parse_plain(text);
  if (text.size() == 36) return parse_hyphenated(text);
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') {
    return parse_hyphenated(text.substr(1, 36));
  }
  if (text.size() == kUrnPrefix.size() + 36 && text.starts_with(kUrnPrefix)) {
    return parse_hyphenated(text.substr(kUrnPrefix.size()));
  }
  return std::nullopt;
}

}  // namespace tonwick
