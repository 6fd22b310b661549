#include "mcp/request_id.h"

#include "util/json_reader.h"
#include "util/json_writer.h"

namespace tonwick::mcp {
namespace {

// A cursor over JSON text that is known to parse, so it only needs to find
// where each token ends.
class JsonSkipper {
 public:
  explicit JsonSkipper(std::string_view text) : text_(text) {}

  // Steps over `c` when it comes next (after white space).
  bool take(char c) {
    skip_white_space();
    if (pos_ >= text_.size() || text_[pos_] != c) return false;
    ++pos_;
    return true;
  }

  bool at_string() {
    skip_white_space();
    return pos_ < text_.size() && text_[pos_] == '"';
  }

  // The string that starts here, quotes included.
  std::string_view string() {
    const std::size_t start = pos_++;
    while (pos_ < text_.size() && text_[pos_] != '"') pos_ += text_[pos_] == '\\' ? 2 : 1;
    ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // The value that comes next (after white space).
  std::string_view value() {
    skip_white_space();
    const std::size_t start = pos_;
    if (pos_ < text_.size() && text_[pos_] == '"') {
      string();
    } else if (pos_ < text_.size() && (text_[pos_] == '{' || text_[pos_] == '[')) {
      container();
    } else {
      while (pos_ < text_.size() && !ends_scalar(text_[pos_])) ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }

 private:
  static bool is_white_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
  static bool ends_scalar(char c) { return c == ',' || c == '}' || c == ']' || is_white_space(c); }

  void skip_white_space() {
    while (pos_ < text_.size() && is_white_space(text_[pos_])) ++pos_;
  }

  void container() {
    int depth = 0;
    do {
      const char c = text_[pos_];
      if (c == '"') {
        string();
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++pos_;
    } while (depth > 0 && pos_ < text_.size());
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

// Whether the quoted member name `written` reads as `name`, escapes included.
bool names(std::string_view written, std::string_view name) {
  if (written.find('\\') == std::string_view::npos) return written.substr(1, written.size() - 2) == name;
  const auto decoded = parse_json(written);
  return decoded && decoded->is_string() && decoded->get_ref<const std::string&>() == name;
}

}  // namespace

std::optional<std::string_view> member_text(std::string_view object_text, std::string_view name) {
  JsonSkipper cursor(object_text);
  if (!cursor.take('{')) return std::nullopt;
  std::optional<std::string_view> found;
  while (cursor.at_string()) {
    const std::string_view written = cursor.string();
    cursor.take(':');
    const std::string_view value = cursor.value();
    if (names(written, name)) found = value;
    if (!cursor.take(',')) break;
  }
  return found;
}

RequestId RequestId::member_of(const Json& object, std::string_view object_text, std::string_view name) {
  const Json* value = find_member(object, name);
  if (value == nullptr) return null();
  if (value->is_number()) {
    if (const auto written = member_text(object_text, name)) return RequestId(std::string(*written));
  }
  return RequestId(to_compact_json(*value));
}

}  // namespace tonwick::mcp
