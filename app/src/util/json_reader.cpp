/*
 * Parses JSON text by recursive descent and, separately, estimates what a text would cost before
 * it is parsed. JsonReader can read a whole value, or step through an object with begin_object and
 * next_member, where the caller reads each value between two calls; finish then refuses leftover
 * text. Its methods return false on failure, and the first message, with line and column, is the
 * one kept. JsonBoundsScanner builds no values: it follows tokens across pieces of text and adds
 * up costs, and it also accepts text that would not parse.
 */
#include "util/json_reader.h"

#include "util/json_writer.h"
#include "util/utf8.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace tonwick {
namespace {

bool is_json_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Encodes one code point in one to four bytes. 0x20AC takes three: 0xE0 | 2, 0x80 | 0x02, 0x80 |
// 0x2C, which is E2 82 AC. read_escape rejects lone surrogates before calling this.
void append_utf8(std::string& out, std::uint32_t code_point) {
  if (code_point < 0x80) {
    out.push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code_point >> 6)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else if (code_point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code_point >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code_point >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code_point & 0x3F)));
  }
}

}  // namespace

std::expected<Json, std::string> parse_json(std::string_view text) {
  JsonReader reader(text);
  Json value;
  // Without finish, a text such as `1 2` would be accepted as 1.
  if (!reader.read_value(value) || !reader.finish()) return std::unexpected(reader.error());
  return value;
}

namespace {

// Heap bytes of the parsed value, with glibc's chunk overhead: the heap object of
// an array or object; a slot of a growing array (its buffer doubles, so while it
// grows the old buffer and the new one of twice the size live at once); a node
// of an object's map (links, name, value); the heap object of a string value;
// and a long string's buffer, which grows as it is read.
constexpr std::size_t kArrayCost = 32;
constexpr std::size_t kObjectCost = 64;
constexpr std::size_t kArraySlotCost = 3 * sizeof(Json);
constexpr std::size_t kMemberCost = 96;
constexpr std::size_t kStringValueCost = 48;
constexpr std::size_t kShortString = 15;  // held inside std::string
// A string of 15 bytes adds nothing, one of 16 bytes adds 3 * 16 + 64 = 112.
std::size_t long_string_cost(std::size_t length) { return length > kShortString ? 3 * length + 64 : 0; }
// The longest form of a double the writer gives ("-1.2345678901234567e-308").
constexpr std::size_t kLongestDouble = 25;
constexpr std::size_t kLargestIntegerDigits = 19;  // more digits may be read as a double

bool starts_number(char c) { return c == '-' || is_digit(c); }
bool is_lower_letter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

// May be called repeatedly with consecutive pieces. A token cut at the end of a piece goes on in
// the next one, because its state is kept in members and not in locals.
void JsonBoundsScanner::scan(std::string_view piece) {
  // The length of the input is the starting figure for the compact text; add_number adds room for
  // numbers that may be written longer than they were read.
  bounds_.compact_bytes += piece.size();
  std::size_t at = 0;
  while (at < piece.size()) {
    if (token_ == Token::string) {
      at = inside_string(piece, at);
    } else {
      step(piece[at++]);
    }
  }
}

// Adds the token still open at the end of the text to a copy, so scanning can go on afterwards.
// For the text `42` no later character ends the number, so it is counted here.
JsonTextBounds JsonBoundsScanner::bounds() const {
  JsonTextBounds bounds = bounds_;
  if (token_ == Token::string || token_ == Token::escape) add_string(bounds);
  if (token_ == Token::number) add_number(bounds);
  return bounds;
}

// Takes a run of string bytes at once and returns the index after what it used, which is the end
// of the piece when the string goes on.
std::size_t JsonBoundsScanner::inside_string(std::string_view piece, std::size_t at) {
  const std::size_t stop = piece.find_first_of("\"\\", at);
  if (stop == std::string_view::npos) {
    token_length_ += piece.size() - at;
    return piece.size();
  }
  token_length_ += stop - at;
  if (piece[stop] == '"') {
    add_string(bounds_);
    end_token();
  } else {
    ++token_length_;  // the escape and the character after it
    // The escaped character may be the first of the next piece, so the wait for it is a state of
    // its own.
    token_ = Token::escape;
  }
  return stop + 1;
}

void JsonBoundsScanner::step(char c) {
  switch (token_) {
    case Token::escape:
      ++token_length_;
      token_ = Token::string;
      return;
    case Token::number:
      if (c == '.' || c == 'e' || c == 'E') {
        floating_ = true;
      } else if (c != '+' && !starts_number(c)) {
        add_number(bounds_);
        end_token();
        // The character that ends a number or word is itself structure, such as `,` or `]`, so it
        // leaves the switch and is handled below.
        break;
      }
      ++token_length_;
      return;
    case Token::word:  // true, false, null
      if (is_lower_letter(c)) return;
      end_token();
      break;
    default:
      break;
  }
  if (c == '"') {
    // A string is a member name only directly inside an object and before its colon. name_ stays
    // set until the string ends, so that add_string knows not to charge it as a value.
    name_ = expect_name_ && !in_array_.empty() && !in_array_.back();
    if (!name_) begin_value();
    token_ = Token::string;
    token_length_ = 0;
  } else if (c == '[' || c == '{') {
    // Must come before the push: the slot belongs to the enclosing array, not to the one being
    // opened.
    begin_value();
    bounds_.parse_memory += c == '[' ? kArrayCost : kObjectCost;
    in_array_.push_back(c == '[');
    expect_name_ = c == '{';
  } else if (c == ']' || c == '}') {
    // Unbalanced text may close more than it opened, and pop_back on an empty stack is undefined.
    if (!in_array_.empty()) in_array_.pop_back();
  } else if (c == ',') {
    expect_name_ = !in_array_.empty() && !in_array_.back();
  } else if (c == ':') {
    // Charged at the colon, so a repeated name is charged each time although the parsed object
    // keeps one member for it.
    bounds_.parse_memory += kMemberCost;
    expect_name_ = false;
  } else if (starts_number(c)) {
    begin_value();
    token_ = Token::number;
    token_length_ = 1;
    floating_ = false;
  } else if (is_lower_letter(c)) {
    begin_value();
    token_ = Token::word;
  }
  // Anything else is white space, or what a text that does not parse holds.
}

void JsonBoundsScanner::begin_value() {
  // Only array elements pay for a slot; a member's value lies in the map node charged at its
  // colon. With a 16-byte Json, `[1,"ab"]` comes to 32 + 48 + 48 + 48 = 176.
  if (!in_array_.empty() && in_array_.back()) bounds_.parse_memory += kArraySlotCost;
}

void JsonBoundsScanner::add_string(JsonTextBounds& bounds) const {
  if (!name_) bounds.parse_memory += kStringValueCost;
  bounds.parse_memory += long_string_cost(token_length_);
}

void JsonBoundsScanner::add_number(JsonTextBounds& bounds) const {
  // token_length_ includes a minus sign, and some 20-digit integers still fit 64 bits, so this may
  // add room for a number that is kept as an integer.
  if (floating_ || token_length_ > kLargestIntegerDigits) bounds.compact_bytes += kLongestDouble;
}

void JsonBoundsScanner::end_token() {
  token_ = Token::none;
  token_length_ = 0;
}

JsonTextBounds json_text_bounds(std::string_view text) {
  JsonBoundsScanner scanner;
  scanner.scan(text);
  return scanner.bounds();
}


// Words a value for the "invalid type" messages. Strings go through the writer, so quotes and
// control characters in them appear escaped.
std::string describe_json_value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::string:
      return "string " + to_compact_json(value);
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer:
      return "integer `" + to_compact_json(value) + "`";
    case Json::value_t::number_float:
      return "floating point `" + to_compact_json(value) + "`";
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

bool JsonReader::read_value(Json& out) {
  skip_white_space();
  return read_value_at_depth(out);
}

// Opens an object for next_member. Any other value is read to its end first, so that the message
// can name it; if that value is itself malformed, its own error is reported instead.
bool JsonReader::begin_object(std::string_view expected) {
  skip_white_space();
  if (at_end() || peek() != '{') {
    Json other;
    if (!read_value_at_depth(other)) return false;
    return fail_invalid_type(other, expected);
  }
  // The matching decrement is in next_member, at the closing brace, so the caller has to go on
  // until has_member is false.
  if (!enter_nesting()) return false;
  ++pos_;
  first_member_ = true;
  return true;
}

// Leaves the reader after the colon. The caller must read the value before calling again, as the
// next call expects a comma or the closing brace. Repeated names are handed out each time, unlike
// in read_object.
bool JsonReader::next_member(std::string& name, bool& has_member) {
  skip_white_space();
  if (at_end()) return fail("EOF while parsing an object");
  if (peek() == '}') {
    ++pos_;
    --depth_;
    // Needed for nested objects: in {"a":{},"b":1} the inner object closes while first_member_ is
    // still true, and the outer one must then expect a comma.
    first_member_ = false;
    has_member = false;
    return true;
  }
  if (!first_member_) {
    if (peek() != ',') return fail("expected `,` or `}`");
    ++pos_;
    skip_white_space();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() == '}') return fail("trailing comma");
  }
  first_member_ = false;
  if (peek() != '"') return fail("key must be a string");
  ++pos_;
  // read_string appends, so the caller's previous name has to go first.
  name.clear();
  if (!read_string(name)) return false;
  skip_white_space();
  if (at_end()) return fail("EOF while parsing an object");
  if (peek() != ':') return fail("expected `:`");
  ++pos_;
  has_member = true;
  return true;
}

bool JsonReader::finish() {
  skip_white_space();
  if (!at_end()) return fail("trailing characters");
  return true;
}

bool JsonReader::fail(std::string_view message) {
  // The innermost failure comes first and is the most exact; messages from callers further out do
  // not replace it.
  if (error_.empty()) error_ = std::string(message) + position_suffix(pos_);
  return false;
}

bool JsonReader::fail_after_value(std::string_view message) {
  // pos_ is already past the value, so the position is that of its last byte: for `[1]` in place
  // of an object, column 3.
  if (error_.empty()) error_ = std::string(message) + position_suffix(pos_ == 0 ? 0 : pos_ - 1);
  return false;
}

bool JsonReader::fail_invalid_type(const Json& value, std::string_view expected) {
  return fail_after_value("invalid type: " + describe_json_value(value) + ", expected " +
                          std::string(expected));
}

std::string JsonReader::position_suffix(std::size_t at) const {
  std::size_t line = 1;
  std::size_t line_start = 0;
  const std::size_t limit = std::min(at, text_.size());
  for (std::size_t i = 0; i < limit; ++i) {
    if (text_[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  }
  // Columns count the bytes read on the line, the offending one included; at the end of input, those read.
  const std::size_t column = at < text_.size() ? at - line_start + 1 : text_.size() - line_start;
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

void JsonReader::skip_white_space() {
  while (!at_end() && is_json_white_space(peek())) ++pos_;
}

bool JsonReader::enter_nesting() {
  // Arrays and objects recurse through read_value_at_depth, so this limit also bounds the use of
  // the stack by hostile or broken nesting.
  if (depth_ >= kMaxDepth) return fail("recursion limit exceeded");
  ++depth_;
  return true;
}

// Expects white space to be skipped already and picks the value's reader from its first character.
bool JsonReader::read_value_at_depth(Json& out) {
  if (at_end()) return fail("EOF while parsing a value");
  switch (peek()) {
    case 'n':
      return read_literal("null", Json(nullptr), out);
    case 't':
      return read_literal("true", Json(true), out);
    case 'f':
      return read_literal("false", Json(false), out);
    case '"': {
      ++pos_;
      std::string text;
      if (!read_string(text)) return false;
      out = std::move(text);
      return true;
    }
    case '[':
      return read_array(out);
    case '{':
      return read_object(out);
    default:
      if (peek() == '-' || is_digit(peek())) return read_number(out);
      return fail("expected value");
  }
}

// Stops after the last letter of `word`. `nullx` reads as null and leaves the x, which the caller
// then rejects as a missing comma or trailing characters.
bool JsonReader::read_literal(std::string_view word, Json value, Json& out) {
  for (const char expected : word) {
    if (at_end()) return fail("EOF while parsing a value");
    if (peek() != expected) return fail("expected ident");
    ++pos_;
  }
  out = std::move(value);
  return true;
}

// Checks the JSON grammar itself before converting, because std::from_chars also takes forms that
// JSON forbids, such as `01`, `1.` or `inf`.
bool JsonReader::read_number(Json& out) {
  const std::size_t start = pos_;
  const bool negative = peek() == '-';
  if (negative) ++pos_;
  if (at_end()) return fail("EOF while parsing a value");
  if (peek() == '0') {
    ++pos_;
    if (!at_end() && is_digit(peek())) return fail("invalid number");
  } else if (is_digit(peek())) {
    while (!at_end() && is_digit(peek())) ++pos_;
  } else {
    return fail("invalid number");
  }
  bool floating = false;
  bool negative_exponent = false;
  if (!at_end() && peek() == '.') {
    floating = true;
    ++pos_;
    if (at_end()) return fail("EOF while parsing a value");
    if (!is_digit(peek())) return fail("invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  if (!at_end() && (peek() == 'e' || peek() == 'E')) {
    floating = true;
    ++pos_;
    if (!at_end() && (peek() == '+' || peek() == '-')) {
      // Remembered for the conversion below, where overflow and underflow report the same error
      // code.
      negative_exponent = peek() == '-';
      ++pos_;
    }
    if (at_end()) return fail("EOF while parsing a value");
    if (!is_digit(peek())) return fail("invalid number");
    while (!at_end() && is_digit(peek())) ++pos_;
  }
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  // 18446744073709551615 still fits std::uint64_t and one more becomes a double;
  // -9223372036854775808 is the lowest integer kept. `-0` becomes the integer 0, while `-0.0`
  // stays a double with its sign.
  if (!floating) {
    if (negative) {
      std::int64_t value = 0;
      if (std::from_chars(first, last, value).ec == std::errc{}) {
        out = value;
        return true;
      }
    } else {
      std::uint64_t value = 0;
      if (std::from_chars(first, last, value).ec == std::errc{}) {
        out = value;
        return true;
      }
    }
    // Integers beyond 64 bits are kept as the nearest floating-point value.
  }
  double value = 0;
  const auto result = std::from_chars(first, last, value);
  if (result.ec == std::errc::result_out_of_range) {
    // The sign of the exponent tells the cases apart: `1e400` fails, `-1e-400` reads as -0.0.
    if (!negative_exponent) return fail("number out of range");
    value = negative ? -0.0 : 0.0;  // underflow reads as zero
  } else if (result.ec != std::errc{}) {
    return fail("invalid number");
  }
  out = value;
  return true;
}

// Starts after the opening quote and ends after the closing one. Appends to `out`, copying each
// run of plain bytes between escapes in one go.
bool JsonReader::read_string(std::string& out) {
  while (true) {
    const std::size_t run_start = pos_;
    while (!at_end()) {
      // As a signed char, a byte from 0x80 up would be negative and would pass for a control
      // character.
      const auto c = static_cast<unsigned char>(peek());
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++pos_;
    }
    const std::string_view run = text_.substr(run_start, pos_ - run_start);
    // Runs end only at ASCII bytes, which do not occur inside a UTF-8 sequence, so checking run by
    // run does not split a valid character.
    if (!is_valid_utf8(run)) return fail("invalid unicode code point");
    out.append(run);
    if (at_end()) return fail("EOF while parsing a string");
    const char c = peek();
    if (c == '"') {
      ++pos_;
      return true;
    }
    if (c == '\\') {
      ++pos_;
      if (!read_escape(out)) return false;
      continue;
    }
    return fail("control character (\\u0000-\\u001F) found while parsing a string");
  }
}

bool JsonReader::read_escape(std::string& out) {
  if (at_end()) return fail("EOF while parsing a string");
  const char c = peek();
  ++pos_;
  switch (c) {
    case '"': out.push_back('"'); return true;
    case '\\': out.push_back('\\'); return true;
    case '/': out.push_back('/'); return true;
    case 'b': out.push_back('\b'); return true;
    case 'f': out.push_back('\f'); return true;
    case 'n': out.push_back('\n'); return true;
    case 'r': out.push_back('\r'); return true;
    case 't': out.push_back('\t'); return true;
    case 'u': break;
    // Steps back so that the reported position is that of the character after the backslash.
    default: --pos_; return fail("invalid escape");
  }
  std::uint32_t unit = 0;
  if (!read_hex4(unit)) return false;
  if (unit >= 0xDC00 && unit <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
  if (unit >= 0xD800 && unit <= 0xDBFF) {
    if (text_.substr(pos_, 2) != "\\u") return fail("unexpected end of hex escape");
    pos_ += 2;
    std::uint32_t low = 0;
    if (!read_hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return fail("lone leading surrogate in hex escape");
    // Joins ten bits from each half: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
  }
  append_utf8(out, unit);
  return true;
}

// Reads exactly four hex digits, each shifting the earlier ones up by 16: `00e9` gives 14 * 16 + 9
// = 233. A wrong digit is not consumed, so the error points at it.
bool JsonReader::read_hex4(std::uint32_t& out) {
  out = 0;
  for (int i = 0; i < 4; ++i) {
    if (at_end()) return fail("EOF while parsing a string");
    const char c = peek();
    std::uint32_t digit = 0;
    if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
    else return fail("invalid escape");
    out = out * 16 + digit;
    ++pos_;
  }
  return true;
}

bool JsonReader::read_array(Json& out) {
  if (!enter_nesting()) return false;
  ++pos_;
  // Collected locally and moved to `out` at the end, so a failed read leaves `out` as it was.
  Json::array_t elements;
  skip_white_space();
  if (!at_end() && peek() == ']') {
    ++pos_;
  } else {
    while (true) {
      skip_white_space();
      if (at_end()) return fail("EOF while parsing a list");
      Json element;
      if (!read_value_at_depth(element)) return false;
      elements.push_back(std::move(element));
      skip_white_space();
      if (at_end()) return fail("EOF while parsing a list");
      if (peek() == ']') {
        ++pos_;
        break;
      }
      if (peek() != ',') return fail("expected `,` or `]`");
      ++pos_;
      skip_white_space();
      // Gives `[1,]` its own message; the next round would otherwise report just "expected value".
      if (!at_end() && peek() == ']') return fail("trailing comma");
    }
  }
  --depth_;
  out = std::move(elements);
  return true;
}

bool JsonReader::read_object(Json& out) {
  if (!enter_nesting()) return false;
  ++pos_;
  Json::object_t members;
  bool first = true;
  while (true) {
    skip_white_space();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      // Past the first member this point is reached only after a comma, so a brace here follows a
      // trailing comma. The regular end of a non-empty object is handled at the bottom of the
      // loop.
      if (!first) return fail("trailing comma");
      ++pos_;
      break;
    }
    if (peek() != '"') return fail("key must be a string");
    ++pos_;
    std::string name;
    if (!read_string(name)) return false;
    skip_white_space();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() != ':') return fail("expected `:`");
    ++pos_;
    skip_white_space();
    Json value;
    if (!read_value_at_depth(value)) return false;
    // Names arrive mostly in order, so hinting at the end keeps insertion cheap.
    auto found = members.find(name);
    if (found != members.end()) {
      // A repeated name keeps the last value: {"a":1,"a":2} gives 2 for a.
      found->second = std::move(value);
    } else {
      members.emplace_hint(members.end(), std::move(name), std::move(value));
    }
    first = false;
    skip_white_space();
    if (at_end()) return fail("EOF while parsing an object");
    if (peek() == '}') {
      ++pos_;
      break;
    }
    if (peek() != ',') return fail("expected `,` or `}`");
    ++pos_;
  }
  --depth_;
  out = std::move(members);
  return true;
}

}  // namespace tonwick
