#include "util/json_writer.h"

#include "util/utf8.h"

#include <charconv>
#include <cmath>

namespace tonwick {
namespace {

constexpr char kHex[] = "0123456789abcdef";

template <typename Number>
void append_integer(std::string& out, Number value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

void append_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
  out.append(text);
  if (text.find_first_of(".e") == std::string_view::npos) out.append(".0");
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
      before_value();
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

void JsonWriter::unsigned_integer(std::uint64_t value) {
  before_value();
  append_integer(out_, value);
}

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
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (has_elements_.empty()) return;  // the top-level value
  if (has_elements_.back()) out_.push_back(',');
  has_elements_.back() = true;
  new_line(has_elements_.size());
}

void JsonWriter::new_line(std::size_t depth) {
  if (layout_ != JsonLayout::indented) return;
  // One append per line: a line break followed by enough spaces for any sensible depth.
  static const std::string kBreak = "\n" + std::string(256, ' ');
  const std::size_t width = 2 * depth;
  if (width < kBreak.size()) {
    out_.append(kBreak, 0, 1 + width);
  } else {
    out_.push_back('\n');
    out_.append(width, ' ');
  }
}

void JsonWriter::end_container(char closing) {
  const bool had_elements = has_elements_.back();
  has_elements_.pop_back();
  if (had_elements) new_line(has_elements_.size());
  out_.push_back(closing);
}

void JsonWriter::write_number(const Json& number) {
  if (number.is_number_unsigned()) {
    append_integer(out_, number.get<std::uint64_t>());
  } else if (number.is_number_integer()) {
    append_integer(out_, number.get<std::int64_t>());
  } else {
    append_double(out_, number.get<double>());
  }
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
  std::string out;
  append_double(out, value);
  return out;
}

}  // namespace tonwick
