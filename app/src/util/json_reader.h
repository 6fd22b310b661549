#pragma once

#include "util/json.h"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

// Reads one JSON text. Arrays and objects may nest at most 127 levels; a member
// name given twice keeps its later value. Errors end with " at line L column C".
std::expected<Json, std::string> parse_json(std::string_view text);

// A pull reader over JSON text for records with typed members. Functions return
// false after recording an error; error() then holds the message with its position.
class JsonReader {
 public:
  static constexpr int kMaxDepth = 127;

  explicit JsonReader(std::string_view text) : text_(text) {}

  // Any value. Member names given twice inside it keep the later value.
  bool read_value(Json& out);

  // An object start; any other value fails with "invalid type: ..., expected <expected>".
  bool begin_object(std::string_view expected);
  // The next member name inside the current object, or has_member false at its end.
  bool next_member(std::string& name, bool& has_member);

  // Only white space may follow the value.
  bool finish();

  // Records `message` at the current position.
  bool fail(std::string_view message);
  // Records `message` at the last byte of the value just read.
  bool fail_after_value(std::string_view message);
  // Records "invalid type: <what value is>, expected <expected>" after `value` was read.
  bool fail_invalid_type(const Json& value, std::string_view expected);

  const std::string& error() const { return error_; }

 private:
  bool read_value_at_depth(Json& out);
  bool read_literal(std::string_view word, Json value, Json& out);
  bool read_number(Json& out);
  bool read_string(std::string& out);
  bool read_escape(std::string& out);
  bool read_hex4(std::uint32_t& out);
  bool read_array(Json& out);
  bool read_object(Json& out);
  bool enter_nesting();
  void skip_white_space();
  bool at_end() const { return pos_ >= text_.size(); }
  char peek() const { return text_[pos_]; }
  std::string position_suffix(std::size_t at) const;

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  bool first_member_ = false;  // inside begin_object/next_member
  std::string error_;
};

// Upper bounds of what a JSON text becomes, found in one pass over it without
// building anything: what parse_json allocates for its value at the peak of its
// work (growing arrays and strings included), and the length of the value's
// compact form (to_compact_json; floating-point numbers may come out longer
// than they were written). A text that does not parse gets bounds as well.
struct JsonTextBounds {
  std::size_t parse_memory = 0;
  std::size_t compact_bytes = 0;
  bool operator==(const JsonTextBounds&) const = default;
};
JsonTextBounds json_text_bounds(std::string_view text);

// The same for a text that comes in pieces, none of which needs to be kept.
class JsonBoundsScanner {
 public:
  // The next piece of the text.
  void scan(std::string_view piece);
  // The bounds of the text scanned so far; a token it ends inside counts as ended there.
  JsonTextBounds bounds() const;

 private:
  enum class Token { none, string, escape, number, word };

  void step(char c);
  // Scans inside a string from `at`; where the scan goes on.
  std::size_t inside_string(std::string_view piece, std::size_t at);
  void begin_value();
  void add_string(JsonTextBounds& bounds) const;
  void add_number(JsonTextBounds& bounds) const;
  void end_token();

  std::vector<bool> in_array_;  // the containers the scan is in, innermost last
  bool expect_name_ = false;
  Token token_ = Token::none;
  bool name_ = false;              // the string is a member's name
  std::size_t token_length_ = 0;   // of a string its bytes between the quotes, of a number its characters
  bool floating_ = false;          // the number has a fraction or an exponent
  JsonTextBounds bounds_;
};

// How a value reads in a type error: "string \"x\"", "integer `5`", "floating point `2.0`",
// "boolean `true`", "null", "sequence", "map".
std::string describe_json_value(const Json& value);

}  // namespace tonwick
