#pragma once

#include "util/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tonwick::mcp {

// A request's id as the client wrote it. Its text goes into the answer as it
// is and is the key under which a tool call is admitted and cancelled. A
// number keeps the text it came with: read as a value, an integer beyond 64
// bits or a number with a fraction or an exponent would come back rounded or
// written another way, and the client could not match its answer. Any other
// value is its compact JSON.
class RequestId {
 public:
  // The member `name` of `object`, whose JSON text is `object_text`; an absent
  // member is the id null.
  static RequestId member_of(const Json& object, std::string_view object_text, std::string_view name);

  static RequestId null() { return RequestId("null"); }

  const std::string& text() const { return text_; }

 private:
  explicit RequestId(std::string text) : text_(std::move(text)) {}

  std::string text_;
};

// The text of the member `name` of the object written in `object_text` (a JSON
// text that parses), exactly as written; nothing when the text is not an
// object or lacks the member. A name given twice: its later value, as the
// reader keeps it.
std::optional<std::string_view> member_text(std::string_view object_text, std::string_view name);

}  // namespace tonwick::mcp
