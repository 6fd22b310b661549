/*
 * Checks JsonSchema from tables of JSON text, in its two stages. Keywords compiles a schema, runs
 * an instance against it and compares the first violation word for word, with an empty string for
 * a valid instance. The other test stays at compilation and compares the error for schemas that
 * must be refused. Since whole messages are compared, a change of wording in the validator shows
 * up here as well.
 */
#include "transport/json_schema.h"

#include "util/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tonwick {
namespace {

// "" when `instance` is valid against `schema`, otherwise the first violation.
std::string violation(const char* schema, const char* instance) {
  // value() throws when a row's text is not JSON, so a typo in the table cannot pass for a
  // violation.
  const auto compiled = JsonSchema::compile(parse_json(schema).value());
  // The prefix keeps a refused schema from looking like a valid instance or an ordinary violation.
  if (!compiled) return "compile error: " + compiled.error();
  return compiled->first_violation(parse_json(instance).value()).value_or("");
}

// Both sides are kept as text so that the spelling of a number reaches the parser: 1 and 1.0, or
// 0.0 and -0.0, are different inputs.
struct Case {
  const char* schema;
  const char* instance;
  const char* message;  // "" = valid
};

// Besides the verdicts, the rows fix how messages are built. Type names come out sorted, whatever
// their order in the schema. An enum of four values names the first two and counts the rest. A
// violation deep in an object or array names just the inner value, without a path to it.
TEST(JsonSchema, Keywords) {
  // The large limits sit where doubles run out: 9007199254740993 is 2^53 + 1 and would round to
  // 2^53, equal to its maximum, if both were compared as doubles. Likewise 18446744073709551615
  // would round up to 2^64, the instance it has to refuse.
  const std::vector<Case> cases = {
      {"{}", R"({"any": [1, null]})", ""},
      {R"({"type": ["string", "integer"]})", "true", R"(true is not of types "integer", "string")"},
      {R"({"type": "number"})", "-0.5", ""},
      {R"({"type": "integer"})", "-7", ""},
      {R"({"type": "integer"})", "-7.25", R"(-7.25 is not of type "integer")"},
      {R"({"enum": ["only"]})", R"("other")", R"("other" is not one of "only")"},
      {R"({"enum": [1, "two", null, {"a": 1}]})", "[]", R"([] is not one of 1, "two" or 2 other candidates)"},
      {R"({"enum": [{"a": 1, "b": 2}]})", R"({"b": 2, "a": 1})", ""},
      {R"({"minimum": 0})", "-0.5", "-0.5 is less than the minimum of 0"},
      {R"({"minimum": 1.5})", "1", "1 is less than the minimum of 1.5"},
      {R"({"maximum": 2})", "2.000001", "2.000001 is greater than the maximum of 2"},
      // Beyond the precision of a double: the comparison stays exact.
      {R"({"maximum": 9007199254740992})", "9007199254740993",
       "9007199254740993 is greater than the maximum of 9007199254740992"},
      {R"({"minimum": -9223372036854775807})", "-9223372036854775808",
       "-9223372036854775808 is less than the minimum of -9223372036854775807"},
      {R"({"maximum": 18446744073709551615})", "18446744073709551616.0",
       "1.8446744073709552e19 is greater than the maximum of 18446744073709551615"},
      {R"({"maxItems": 1})", "[1, 2]", "[1,2] has more than 1 item"},
      {R"({"uniqueItems": true})", R"([{"a": 1, "b": [2]}, {"b": [2], "a": 1}])",
       R"([{"a":1,"b":[2]},{"a":1,"b":[2]}] has non-unique elements)"},
      {R"({"uniqueItems": false})", "[1, 1]", ""},
      // Numbers of different kinds are different elements; zeros of either sign are one.
      {R"({"uniqueItems": true})", R"([1, 1.0, -1, -1.0, "1", [1], [1.0], {"a": 1}, {"a": 1.0}])", ""},
      {R"({"uniqueItems": true})", "[0.0, 1, -0.0]", "[0.0,1,-0.0] has non-unique elements"},
      {R"({"uniqueItems": true})", R"(["c", "a", "b", "a"])", R"(["c","a","b","a"] has non-unique elements)"},
      {R"({"minLength": 2})", R"("a")", R"("a" is shorter than 2 characters)"},
      {R"({"maxLength": 1})", R"("ab")", R"("ab" is longer than 1 character)"},
      {R"({"minLength": 5})", "5", ""},
      // Each keyword applies to its own kind of value only.
      {R"({"minItems": 1, "minimum": 3, "required": ["a"]})", R"("text")", ""},
      {R"({"items": {"items": {"type": "null"}}})", "[[null], [null, 0]]", R"(0 is not of type "null")"},
      {R"({"properties": {"a": {"properties": {"b": {"maximum": 1}}}}})", R"({"a": {"b": 2}, "c": 0})",
       "2 is greater than the maximum of 1"},
      {R"({"additionalProperties": true})", R"({"x": 1})", ""},
      {R"({"required": ["a\"b"]})", "{}", R"("a\"b" is a required property)"},
  };
  for (const auto& c : cases) {
    // A mismatch does not stop the loop, so the schema and instance are printed to tell which row
    // failed.
    EXPECT_EQ(violation(c.schema, c.instance), c.message) << c.schema << " / " << c.instance;
  }
}

// An unknown keyword is an error and is not skipped, so a schema cannot carry a limit that is
// never checked. Errors in nested schemas are prefixed with where they are, as in `property "a": `
// or `"items": `.
TEST(JsonSchema, CompileRefusesWhatItCannotCheck) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"true", "schema is not an object: true"},
      {R"({"pattern": "^a"})", R"(unsupported keyword "pattern")"},
      {R"({"type": "text"})", R"(unknown type "text")"},
      {R"({"type": []})", R"("type" names no type)"},
      {R"({"minLength": -1})", R"("minLength" is not a non-negative integer)"},
      {R"({"maxItems": 2.5})", R"("maxItems" is not a non-negative integer)"},
      {R"({"minimum": "1"})", R"("minimum" is not a number)"},
      {R"({"uniqueItems": 1})", R"("uniqueItems" is not a boolean)"},
      {R"({"additionalProperties": {}})", R"("additionalProperties" is not a boolean)"},
      {R"({"enum": []})", R"("enum" is not a non-empty array)"},
      {R"({"required": "a"})", R"("required" is not an array)"},
      {R"({"required": [1]})", R"("required" holds a non-string)"},
      {R"({"properties": []})", R"("properties" is not an object)"},
      {R"({"properties": {"a": {"format": "uuid"}}})", R"(property "a": unsupported keyword "format")"},
      {R"({"items": [{}]})", R"("items": schema is not an object: [{}])"},
  };
  for (const auto& [schema, error] : cases) {
    const auto compiled = JsonSchema::compile(parse_json(schema).value());
    // This has to end the test on failure, because error() may not be read from a schema that
    // compiled.
    ASSERT_FALSE(compiled) << schema;
    EXPECT_EQ(compiled.error(), error);
  }
}

}  // namespace
}  // namespace tonwick
