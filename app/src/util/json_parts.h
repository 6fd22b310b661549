#pragma once

// A JSON value written as compact text in parts: an object's members and an
// array's elements may each be a part of their own. Two values written one
// after the other can then be compared part by part, and the parts that did
// not change can be shared between them instead of being written again (the
// page bridge sends a page only the parts it does not hold yet).

#include "util/json_fwd.h"

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tonwick {

class JsonPart;
using JsonPartPtr = std::shared_ptr<const JsonPart>;
using JsonPartMember = std::pair<std::string, JsonPartPtr>;

class JsonPart {
 public:
  enum class Kind { text, object, array };

  // A value given as its compact JSON text.
  static JsonPartPtr text(std::string json);
  // A value written as compact text (objects with their members in ascending byte order).
  static JsonPartPtr value(const Json& value);
  // An object of these members, in this order (the caller keeps them sorted).
  static JsonPartPtr object(std::vector<JsonPartMember> members);
  static JsonPartPtr array(std::vector<JsonPartPtr> elements);
  // The value with each object member and array element a part of its own, down to `levels` levels.
  static JsonPartPtr split(const Json& value, int levels);
  // An array whose elements are parts of their own, written by several threads when it is long.
  static JsonPartPtr records(std::span<const Json> records);

  Kind kind() const { return static_cast<Kind>(content_.index()); }
  const std::string& json_text() const { return std::get<std::string>(content_); }  // kind text
  const std::vector<JsonPartMember>& members() const { return std::get<std::vector<JsonPartMember>>(content_); }
  const std::vector<JsonPartPtr>& elements() const { return std::get<std::vector<JsonPartPtr>>(content_); }

  // Equal parts have equal hashes; a hash is computed once, when the part is made.
  std::size_t hash() const { return hash_; }
  // Bytes of the whole text.
  std::size_t size() const { return size_; }

  // The whole compact JSON text.
  std::string whole_text() const;
  void append_to(std::string& out) const;

  // Whether both parts write the same text in the same division into parts.
  // Shared parts are equal at once; others are compared by hash, then by content.
  friend bool same_parts(const JsonPart& a, const JsonPart& b);

  JsonPart(std::variant<std::string, std::vector<JsonPartMember>, std::vector<JsonPartPtr>> content,
           std::size_t hash, std::size_t size)
      : content_(std::move(content)), hash_(hash), size_(size) {}

 private:
  std::variant<std::string, std::vector<JsonPartMember>, std::vector<JsonPartPtr>> content_;
  std::size_t hash_;
  std::size_t size_;
};

}  // namespace tonwick
