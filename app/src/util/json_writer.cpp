#include "util/json_writer.h"

#include "util/utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tonwick {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Number formatting writes into a caller's buffer of at least kNumberRoom bytes.
constexpr std::size_t kNumberRoom = 32;

template <typename Number>
char* put_integer(char* at, Number value) {
  return std::to_chars(at, at + kNumberRoom, value).ptr;
}

char* put_double(char* at, double value) {
  if (!std::isfinite(value)) return std::copy_n("null", 4, at);
  char* const start = at;
  at = std::to_chars(at, at + kNumberRoom - 2, value).ptr;
  if (std::find_if(start, at, [](char c) { return c == '.' || c == 'e'; }) == at) at = std::copy_n(".0", 2, at);
  return at;
}

char* put_number(char* at, const Json& number) {
  if (number.is_number_unsigned()) return put_integer(at, number.get<std::uint64_t>());
  if (number.is_number_integer()) return put_integer(at, number.get<std::int64_t>());
  return put_double(at, number.get<double>());
}

}  // namespace

void JsonWriter::value(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      null();
      return;
    case Json::value_t::boolean:
      boolean(value.get<bool>());
      return;
    case Json::value_t::string:
      string(value.get_ref<const std::string&>());
      return;
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer:
    case Json::value_t::number_float:
      write_number(value);
      return;
    case Json::value_t::array:
      begin_array();
      for (const Json& element : value.get_ref<const Json::array_t&>()) this->value(element);
      end_array();
      return;
    case Json::value_t::object:
      begin_object();
      for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
        key(name);
        this->value(member);
      }
      end_object();
      return;
    default:
      null();  // binary values never occur in our documents
      return;
  }
}

void JsonWriter::string(std::string_view text) {
  before_value();
  write_quoted(text);
}

void JsonWriter::boolean(bool value) {
  before_value();
  out_.append(value ? "true" : "false");
}

void JsonWriter::unsigned_integer(std::uint64_t value) { write_number(Json(value)); }

void JsonWriter::null() {
  before_value();
  out_.append("null");
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  has_elements_.push_back(false);
}

void JsonWriter::key(std::string_view name) {
  if (has_elements_.back()) out_.push_back(',');
  has_elements_.back() = true;
  new_line(has_elements_.size());
  write_quoted(name);
  out_.append(layout_ == JsonLayout::indented ? ": " : ":");
  after_key_ = true;
}

void JsonWriter::end_object() { end_container('}'); }

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  has_elements_.push_back(false);
}

void JsonWriter::end_array() { end_container(']'); }

void JsonWriter::before_value() {
  char separator[kSeparatorRoom];
  out_.append(separator, put_separator(separator));
}

std::size_t JsonWriter::put_separator(char* at) {
  if (after_key_) {
    after_key_ = false;
    return 0;
  }
  if (has_elements_.empty()) return 0;  // the top-level value
  std::size_t length = 0;
  if (has_elements_.back()) at[length++] = ',';
  has_elements_.back() = true;
  if (layout_ == JsonLayout::indented) length += put_line_break(at + length, has_elements_.size());
  return length;
}

void JsonWriter::new_line(std::size_t depth) {
  if (layout_ != JsonLayout::indented) return;
  char line_break[kSeparatorRoom];
  out_.append(line_break, put_line_break(line_break, depth));
}

std::size_t JsonWriter::put_line_break(char* at, std::size_t depth) {
  const std::size_t width = std::min(2 * depth, kSeparatorRoom - 2);  // deeper text is refused when read
  at[0] = '\n';
  std::fill_n(at + 1, width, ' ');
  return 1 + width;
}

void JsonWriter::end_container(char closing) {
  const bool had_elements = has_elements_.back();
  has_elements_.pop_back();
  if (had_elements) new_line(has_elements_.size());
  out_.push_back(closing);
}

void JsonWriter::write_number(const Json& number) {
  // Separator and number formatted straight into the output: a library is mostly arrays of numbers.
  const std::size_t start = out_.size();
  out_.resize_and_overwrite(start + kSeparatorRoom + kNumberRoom, [&](char* text, std::size_t) {
    char* at = text + start;
    at += put_separator(at);
    return static_cast<std::size_t>(put_number(at, number) - text);
  });
}

void JsonWriter::write_quoted(std::string_view text) {
  std::string repaired;
  if (!is_valid_utf8(text)) {
    repaired = utf8_lossy(text);
    text = repaired;
  }
  out_.push_back('"');
  std::size_t run_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out_.append(text.substr(run_start, i - run_start));
    run_start = i + 1;
    switch (c) {
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      case '\n': out_.append("\\n"); break;
      case '\r': out_.append("\\r"); break;
      case '\t': out_.append("\\t"); break;
      case '\b': out_.append("\\b"); break;
      case '\f': out_.append("\\f"); break;
      default:
        out_.append("\\u00");
        out_.push_back(kHex[c >> 4]);
        out_.push_back(kHex[c & 0x0f]);
    }
  }
  out_.append(text.substr(run_start));
  out_.push_back('"');
}

std::string to_indented_json(const Json& value) {
  std::string out;
  JsonWriter(out, JsonLayout::indented).value(value);
  return out;
}

std::string to_compact_json(const Json& value) {
  std::string out;
  JsonWriter(out, JsonLayout::compact).value(value);
  return out;
}

std::string format_json_double(double value) {
  char text[kNumberRoom];
  return std::string(text, put_double(text, value));
}

}  // namespace tonwick
