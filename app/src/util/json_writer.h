#pragma once

#include "util/json.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

enum class JsonLayout {
  compact,   // no white space at all
  indented,  // one member or element per line, two spaces per level, no final line break
};

// Streams JSON text into a string. Objects given as values are written in
// ascending byte order of their names; begin_object/key lets a caller write a
// record in a declared order instead. Text that is not valid UTF-8 is written
// with U+FFFD in place of the ill-formed bytes, so writing never fails.
class JsonWriter {
 public:
  JsonWriter(std::string& out, JsonLayout layout) : out_(out), layout_(layout) {}

  void value(const Json& value);
  void string(std::string_view text);
  void boolean(bool value);
  void unsigned_integer(std::uint64_t value);
  void null();

  void begin_object();
  void key(std::string_view name);
  void end_object();
  void begin_array();
  void end_array();

 private:
  // Room for "," and a line break with the indentation of 127 nesting levels.
  static constexpr std::size_t kSeparatorRoom = 2 + 2 * 128;

  void before_value();
  std::size_t put_separator(char* at);
  void new_line(std::size_t depth);
  static std::size_t put_line_break(char* at, std::size_t depth);
  void write_number(const Json& number);
  void write_quoted(std::string_view text);
  void end_container(char closing);

  std::string& out_;
  JsonLayout layout_;
  std::vector<bool> has_elements_;  // one entry per open container
  bool after_key_ = false;
};

std::string to_indented_json(const Json& value);
std::string to_compact_json(const Json& value);

// The shortest text that reads back as `value`, with ".0" on whole numbers; "null" when not finite.
std::string format_json_double(double value);

}  // namespace tonwick
