#pragma once

// A compiled JSON Schema for the keywords of the tool catalogue: "type" (one name
// or a list), "properties", "required", "additionalProperties" (a boolean),
// "enum", "minLength", "maxLength", "minimum", "maximum", "items" (one schema),
// "minItems", "maxItems", "uniqueItems"; "default" and "description" only document.
// Any other keyword fails to compile, so that no constraint is silently ignored.

#include "util/json.h"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tonwick {

enum class JsonType { array, boolean, integer, null, number, object, string };

class JsonSchema {
 public:
  static std::expected<JsonSchema, std::string> compile(const Json& schema);

  // The message of the first violation found, or nothing when `instance` is valid.
  std::optional<std::string> first_violation(const Json& instance) const;

 private:
  struct Property;

  std::expected<void, std::string> compile_keyword(const std::string& keyword, const Json& value);
  std::expected<void, std::string> compile_type(const Json& value);
  std::expected<void, std::string> compile_properties(const Json& value);
  std::expected<void, std::string> compile_required(const Json& value);

  std::optional<std::string> check_type(const Json& instance) const;
  std::optional<std::string> check_enum(const Json& instance) const;
  std::optional<std::string> check_string(const Json& instance) const;
  std::optional<std::string> check_number(const Json& instance) const;
  std::optional<std::string> check_array(const Json& instance) const;
  std::optional<std::string> check_items(const Json& instance) const;
  std::optional<std::string> check_object(const Json& instance) const;
  std::optional<std::string> check_additional(const Json& instance) const;

  std::vector<JsonType> types_;  // empty: any type; else in alphabetical order of names
  std::optional<std::vector<Json>> enum_;
  std::optional<std::uint64_t> min_length_;
  std::optional<std::uint64_t> max_length_;
  std::optional<Json> minimum_;
  std::optional<Json> maximum_;
  std::unique_ptr<JsonSchema> items_;
  std::optional<std::uint64_t> min_items_;
  std::optional<std::uint64_t> max_items_;
  bool unique_items_ = false;
  std::vector<Property> properties_;
  std::vector<std::string> required_;
  bool additional_properties_ = true;
};

struct JsonSchema::Property {
  std::string name;
  JsonSchema schema;
};

}  // namespace tonwick
