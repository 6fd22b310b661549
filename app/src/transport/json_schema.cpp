/*
 * Compiles a JSON schema into a tree of JsonSchema objects and checks values against it,
 * describing the first violation in words. compile passes each keyword to compile_keyword, which
 * stores the constraint in a member or refuses the schema; nested schemas are compiled by
 * recursion. first_violation tests type and enum, then goes on to the check for the value's kind,
 * which recurses into elements and properties. Checking changes nothing in the compiled schema, so
 * the order of calls is simply compile once, then check as often as needed.
 */
#include "transport/json_schema.h"

#include "util/json_writer.h"
#include "util/utf8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>

namespace tonwick {
namespace {

// type_name uses the enumerator's value as an index, so the rows must stand in the order of
// JsonType's enumerators, counted from 0. A new type needs its row at the matching place.
constexpr std::array<std::pair<std::string_view, JsonType>, 7> kTypeNames{{
    {"array", JsonType::array},
    {"boolean", JsonType::boolean},
    {"integer", JsonType::integer},
    {"null", JsonType::null},
    {"number", JsonType::number},
    {"object", JsonType::object},
    {"string", JsonType::string},
}};

std::string_view type_name(JsonType type) {
  return kTypeNames[static_cast<std::size_t>(type)].first;
}

std::optional<JsonType> type_of_name(const Json& name) {
  if (!name.is_string()) return std::nullopt;
  const auto& text = name.get_ref<const std::string&>();
  for (const auto& [known, type] : kTypeNames) {
    if (known == text) return type;
  }
  return std::nullopt;
}

// A number without fraction counts as an integer whatever its written form (5.0 too).
bool is_whole_number(const Json& value) {
  if (value.is_number_integer()) return true;
  if (!value.is_number_float()) return false;
  const double number = value.get<double>();
  // Infinity equals its own truncation, so it has to be excluded separately.
  return std::isfinite(number) && std::trunc(number) == number;
}

// The types overlap: 5 and 5.0 are both "integer" and "number", while 5.5 is only "number".
bool has_type(const Json& value, JsonType type) {
  switch (type) {
    case JsonType::array: return value.is_array();
    case JsonType::boolean: return value.is_boolean();
    case JsonType::integer: return is_whole_number(value);
    case JsonType::null: return value.is_null();
    case JsonType::number: return value.is_number();
    case JsonType::object: return value.is_object();
    case JsonType::string: return value.is_string();
  }
  return false;
}

// An integer of either JSON kind as sign and magnitude, so that all kinds compare exactly.
struct WholeNumber {
  // Zero is always stored as non-negative; compare_whole would otherwise put a negative zero below
  // zero.
  bool negative = false;
  std::uint64_t magnitude = 0;
};

WholeNumber whole_number_of(const Json& integer) {
  // The unsigned kind is asked first because its values may exceed what int64_t can hold.
  if (integer.is_number_unsigned()) return {false, integer.get<std::uint64_t>()};
  const std::int64_t value = integer.get<std::int64_t>();
  if (value >= 0) return {false, static_cast<std::uint64_t>(value)};
  // Negating the lowest int64_t directly would overflow. Adding 1 first gives 9223372036854775807
  // after the negation, and the last 1 is added in unsigned arithmetic, giving
  // 9223372036854775808.
  return {true, static_cast<std::uint64_t>(-(value + 1)) + 1};
}

// Between two negatives the larger magnitude is the smaller number: for -5 and -3 the magnitudes
// compare as 1, so the result is -1.
int compare_whole(WholeNumber a, WholeNumber b) {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  const int by_magnitude = (a.magnitude > b.magnitude) - (a.magnitude < b.magnitude);
  return a.negative ? -by_magnitude : by_magnitude;
}

// Converting `b` to double could round it: 9007199254740993 would become 9007199254740992 and seem
// equal to that float. So the float's whole part is compared as an integer, and its fraction
// decides only a tie.
int compare_float_to_whole(double a, const Json& b) {
  constexpr double kTwoTo64 = 18446744073709551616.0;
  // NaN counts as equal, so it breaks neither a minimum nor a maximum; two floats compared in
  // compare_numbers give the same result for NaN.
  if (std::isnan(a)) return 0;
  // These bounds must come before the cast below, which is undefined for a value that uint64_t
  // cannot hold. No integer of either kind reaches them, so the answer is already certain.
  if (a >= kTwoTo64) return 1;
  if (a <= -kTwoTo64) return -1;
  const double whole = std::trunc(a);
  const WholeNumber truncated{whole < 0, static_cast<std::uint64_t>(std::fabs(whole))};
  const int by_whole = compare_whole(truncated, whole_number_of(b));
  if (by_whole != 0) return by_whole;
  // The whole parts are equal here: 3.5 against 3 gives 1, and -3.5 against -3 gives -1, since
  // truncation goes towards zero.
  return (a > whole) - (a < whole);
}

// -1, 0 or 1 as `a` is below, equal to or above `b`, exactly for every kind of number.
int compare_numbers(const Json& a, const Json& b) {
  if (a.is_number_float() && b.is_number_float()) {
    const double x = a.get<double>();
    const double y = b.get<double>();
    return (x > y) - (x < y);
  }
  if (a.is_number_float()) return compare_float_to_whole(a.get<double>(), b);
  // The arguments are swapped to reuse the function, so the sign is turned round.
  if (b.is_number_float()) return -compare_float_to_whole(b.get<double>(), a);
  return compare_whole(whole_number_of(a), whole_number_of(b));
}

std::string plural(std::uint64_t limit, std::string_view noun) {
  std::string text = std::to_string(limit);
  text += ' ';
  text += noun;
  if (limit != 1) text += 's';
  return text;
}

std::string in_quotes(std::string_view text) {
  return '"' + std::string(text) + '"';
}

// Up to three options in full, more as the first two and a count of the others.
std::string options_text(const std::vector<Json>& options) {
  // With four options the text ends in "2 other candidates". The count is never below 2 here, so
  // the plural always fits.
  if (options.size() > 3) {
    return to_compact_json(options[0]) + ", " + to_compact_json(options[1]) + " or " +
           std::to_string(options.size() - 2) + " other candidates";
  }
  std::string text;
  for (std::size_t i = 0; i < options.size(); ++i) {
    if (i > 0) text += i + 1 == options.size() ? " or " : ", ";
    text += to_compact_json(options[i]);
  }
  return text;
}

std::expected<std::uint64_t, std::string> compile_count(const std::string& keyword, const Json& value) {
  const auto count = as_non_negative_integer(value);
  if (!count) return std::unexpected(in_quotes(keyword) + " is not a non-negative integer");
  return *count;
}

// The limit stays a Json value instead of becoming a double, so that compare_numbers can compare
// large integers exactly.
std::expected<Json, std::string> compile_limit(const std::string& keyword, const Json& value) {
  if (!value.is_number()) return std::unexpected(in_quotes(keyword) + " is not a number");
  return value;
}

std::expected<bool, std::string> compile_flag(const std::string& keyword, const Json& value) {
  if (!value.is_boolean()) return std::unexpected(in_quotes(keyword) + " is not a boolean");
  return value.get<bool>();
}

// Joins a compile_ helper to the member it fills. The target's type is free, so it may be an
// optional around T; on an error it is left as it was.
template <typename T>
std::expected<void, std::string> assign_compiled(std::expected<T, std::string> compiled, auto& target) {
  if (!compiled) return std::unexpected(std::move(compiled.error()));
  target = std::move(*compiled);
  return {};
}

}  // namespace

// Only objects are accepted, so the schemas true and false, which JSON Schema also permits, are
// refused at any depth.
std::expected<JsonSchema, std::string> JsonSchema::compile(const Json& schema) {
  if (!schema.is_object()) return std::unexpected("schema is not an object: " + to_compact_json(schema));
  JsonSchema compiled;
  for (const auto& [keyword, value] : schema.items()) {
    if (auto done = compiled.compile_keyword(keyword, value); !done) return std::unexpected(done.error());
  }
  return compiled;
}

std::expected<void, std::string> JsonSchema::compile_keyword(const std::string& keyword, const Json& value) {
  if (keyword == "type") return compile_type(value);
  if (keyword == "properties") return compile_properties(value);
  if (keyword == "required") return compile_required(value);
  // Only a boolean is accepted here; a schema as the value is an error.
  if (keyword == "additionalProperties") return assign_compiled(compile_flag(keyword, value), additional_properties_);
  if (keyword == "enum") {
    if (!value.is_array() || value.empty()) return std::unexpected("\"enum\" is not a non-empty array");
    enum_.emplace(value.begin(), value.end());
    return {};
  }
  if (keyword == "minLength") return assign_compiled(compile_count(keyword, value), min_length_);
  if (keyword == "maxLength") return assign_compiled(compile_count(keyword, value), max_length_);
  if (keyword == "minimum") return assign_compiled(compile_limit(keyword, value), minimum_);
  if (keyword == "maximum") return assign_compiled(compile_limit(keyword, value), maximum_);
  if (keyword == "minItems") return assign_compiled(compile_count(keyword, value), min_items_);
  if (keyword == "maxItems") return assign_compiled(compile_count(keyword, value), max_items_);
  if (keyword == "uniqueItems") return assign_compiled(compile_flag(keyword, value), unique_items_);
  if (keyword == "items") {
    auto items = compile(value);
    // Each level puts its own place in front of the error, so a nested one reads from the outside
    // in, as in "items": property "id": unknown type "text".
    if (!items) return std::unexpected("\"items\": " + items.error());
    items_ = std::make_unique<JsonSchema>(std::move(*items));
    return {};
  }
  // These two describe a value without restricting it. Any other unknown keyword is refused below,
  // so a misspelt limit shows up at compile time instead of never being enforced.
  if (keyword == "default" || keyword == "description") return {};
  return std::unexpected("unsupported keyword " + in_quotes(keyword));
}

std::expected<void, std::string> JsonSchema::compile_type(const Json& value) {
  // A single name is wrapped in an array so that one loop serves both forms.
  const Json names = value.is_array() ? value : Json::array({value});
  for (const auto& name : names) {
    const auto type = type_of_name(name);
    if (!type) return std::unexpected("unknown type " + to_compact_json(name));
    types_.push_back(*type);
  }
  // An empty array gets this far. It must be refused, because check_type takes an empty list to
  // mean that any type will do.
  if (types_.empty()) return std::unexpected("\"type\" names no type");
  // Sorting makes the error message list the types in the same order however the schema wrote
  // them.
  std::ranges::sort(types_);
  return {};
}

std::expected<void, std::string> JsonSchema::compile_properties(const Json& value) {
  if (!value.is_object()) return std::unexpected("\"properties\" is not an object");
  for (const auto& [name, schema] : value.items()) {
    auto compiled = compile(schema);
    if (!compiled) return std::unexpected("property " + in_quotes(name) + ": " + compiled.error());
    properties_.push_back({name, std::move(*compiled)});
  }
  return {};
}

// The names are not compared with "properties". A required name that is not listed there can never
// be satisfied when additional properties are forbidden: absent it is missing, present it is
// unexpected.
std::expected<void, std::string> JsonSchema::compile_required(const Json& value) {
  if (!value.is_array()) return std::unexpected("\"required\" is not an array");
  for (const auto& name : value) {
    if (!name.is_string()) return std::unexpected("\"required\" holds a non-string");
    required_.push_back(name.get<std::string>());
  }
  return {};
}

// Limits apply only to the kind of value they are meant for: {"minLength":3} without a "type"
// accepts the number 5. Booleans and null have no further checks after type and enum.
std::optional<std::string> JsonSchema::first_violation(const Json& instance) const {
  if (auto violation = check_type(instance)) return violation;
  if (auto violation = check_enum(instance)) return violation;
  if (instance.is_string()) return check_string(instance);
  if (instance.is_number()) return check_number(instance);
  if (instance.is_array()) return check_array(instance);
  if (instance.is_object()) return check_object(instance);
  return std::nullopt;
}

std::optional<std::string> JsonSchema::check_type(const Json& instance) const {
  if (types_.empty()) return std::nullopt;
  if (std::ranges::any_of(types_, [&](JsonType type) { return has_type(instance, type); })) return std::nullopt;
  std::string message = to_compact_json(instance) + (types_.size() == 1 ? " is not of type " : " is not of types ");
  for (std::size_t i = 0; i < types_.size(); ++i) {
    if (i > 0) message += ", ";
    message += in_quotes(type_name(types_[i]));
  }
  return message;
}

std::optional<std::string> JsonSchema::check_enum(const Json& instance) const {
  if (!enum_) return std::nullopt;
  if (std::ranges::any_of(*enum_, [&](const Json& option) { return json_strict_equal(option, instance); })) {
    return std::nullopt;
  }
  return to_compact_json(instance) + " is not one of " + options_text(*enum_);
}

std::optional<std::string> JsonSchema::check_string(const Json& instance) const {
  // Length is counted in code points, not bytes: "é" written as one code point takes two bytes of
  // UTF-8 but has length 1.
  const std::size_t length = code_point_length(instance.get_ref<const std::string&>());
  if (min_length_ && length < *min_length_) {
    return to_compact_json(instance) + " is shorter than " + plural(*min_length_, "character");
  }
  if (max_length_ && length > *max_length_) {
    return to_compact_json(instance) + " is longer than " + plural(*max_length_, "character");
  }
  return std::nullopt;
}

// Both limits are inclusive: with a minimum of 5, the values 5 and 5.0 pass and 4.9 does not.
std::optional<std::string> JsonSchema::check_number(const Json& instance) const {
  if (minimum_ && compare_numbers(instance, *minimum_) < 0) {
    return to_compact_json(instance) + " is less than the minimum of " + to_compact_json(*minimum_);
  }
  if (maximum_ && compare_numbers(instance, *maximum_) > 0) {
    return to_compact_json(instance) + " is greater than the maximum of " + to_compact_json(*maximum_);
  }
  return std::nullopt;
}

std::optional<std::string> JsonSchema::check_array(const Json& instance) const {
  const std::size_t size = instance.size();
  if (min_items_ && size < *min_items_) {
    return to_compact_json(instance) + " has less than " + plural(*min_items_, "item");
  }
  if (max_items_ && size > *max_items_) {
    return to_compact_json(instance) + " has more than " + plural(*max_items_, "item");
  }
  // The size limits come first, so an array with too many items is refused before its elements are
  // compared with one another.
  if (unique_items_ && has_strictly_equal_elements(instance.get_ref<const Json::array_t&>())) {
    return to_compact_json(instance) + " has non-unique elements";
  }
  return check_items(instance);
}

std::optional<std::string> JsonSchema::check_items(const Json& instance) const {
  if (!items_) return std::nullopt;
  for (const auto& element : instance) {
    if (auto violation = items_->first_violation(element)) return violation;
  }
  return std::nullopt;
}

// Missing names are reported first, then unexpected ones, and only then faults in the values. The
// values are visited in the order of properties_, not in that of the instance; a permitted
// property that is not listed there is not looked into.
std::optional<std::string> JsonSchema::check_object(const Json& instance) const {
  for (const auto& name : required_) {
    if (!instance.contains(name)) return to_compact_json(Json(name)) + " is a required property";
  }
  if (auto violation = check_additional(instance)) return violation;
  for (const auto& property : properties_) {
    const auto found = instance.find(property.name);
    // An absent property is no violation here, since the required ones were already found above.
    if (found == instance.end()) continue;
    if (auto violation = property.schema.first_violation(*found)) return violation;
  }
  return std::nullopt;
}

// Collects every unlisted name, so that one message covers them all: {"a":1,"b":2} against a
// schema listing neither gives "('a', 'b' were unexpected)".
std::optional<std::string> JsonSchema::check_additional(const Json& instance) const {
  if (additional_properties_) return std::nullopt;
  std::vector<std::string_view> unexpected;
  for (const auto& [name, value] : instance.items()) {
    const bool listed = std::ranges::any_of(properties_, [&](const Property& p) { return p.name == name; });
    if (!listed) unexpected.push_back(name);
  }
  if (unexpected.empty()) return std::nullopt;
  std::string message = "Additional properties are not allowed (";
  for (std::size_t i = 0; i < unexpected.size(); ++i) {
    if (i > 0) message += ", ";
    message += '\'' + std::string(unexpected[i]) + '\'';
  }
  message += unexpected.size() == 1 ? " was unexpected)" : " were unexpected)";
  return message;
}

}  // namespace tonwick
