// Cross-checks the accept/refuse decisions of our validator against valijson over
// every schema of the tool catalogue. valijson counts 5.0 as no integer, unlike
// JSON Schema since draft 6, so the values tried here hold no whole floats.
#include "transport/json_schema.h"
#include "transport/tool_catalogue.h"
#include "transport/tool_validation.h"

#include "util/json_reader.h"
#include "util/json_writer.h"

#include "test_support/repeated_text.h"

#include <gtest/gtest.h>

#include <valijson/adapters/nlohmann_json_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validator.hpp>

#include <string>
#include <vector>

namespace tonwick {
namespace {

// One pool for every property of every tool, so most values are of the wrong kind for a given
// property. Many come in neighbouring pairs, such as 60 and 61 or 100000 and 100001, so that a
// limit between them is tried from both sides.
std::vector<Json> candidate_values() {
  std::vector<Json> values = parse_json(R"([
      null, true, false, 0, 1, 2, 3, 4, -1, 20, 60, 61, 1.5, -0.5, 100000, 100001, 200001, 10001,
      67108864, 67108865, "", "a", "play", "pause", "pink", "red", "append", "replace", "reflection",
      "suggestion", "add", "remove", "ko-KR", "en", [], ["a"], ["a", "b"], ["a", "a"], ["a", ""], [5],
      [{"take_id": "t", "expected_revision": "r"}], [{"take_id": "t"}],
      [{"take_id": "t", "expected_revision": "r", "tags": ["x"], "tags_mode": "remove", "category": null}],
      [{"take_id": "t", "expected_revision": "r", "category": ""}], {}, {"a": 1}])").value();
  for (const std::size_t length : {24, 25, 26, 40, 41, 63, 64, 65, 120, 121, 200, 201, 1000, 1001, 4000, 4001}) {
    // "é" takes two bytes in UTF-8, so a validator that counted bytes would see 128 for the text
    // of 64 characters and decide differently.
    values.push_back(repeated(length, "é"));
  }
  Json updates = Json::array();
  // The ids "0" to "50" make every entry different, so the array's length can be tested without
  // duplicates getting in the way. The tags below differ for the same reason.
  for (int i = 0; i < 51; ++i) updates.push_back({{"take_id", std::to_string(i)}, {"expected_revision", "r"}});
  values.push_back(updates);
  Json tags = Json::array();
  for (int i = 0; i < 13; ++i) tags.push_back("t" + std::to_string(i));
  values.push_back(tags);
  return values;
}

bool valijson_accepts(const Json& schema, const Json& instance) {
  valijson::Schema compiled;
  valijson::SchemaParser parser;
  valijson::adapters::NlohmannJsonAdapter schema_adapter(schema);
  parser.populateSchema(schema_adapter, compiled);
  valijson::Validator validator;
  valijson::adapters::NlohmannJsonAdapter instance_adapter(instance);
  // Without a results object valijson gives only its verdict, which is all that is compared.
  return validator.validate(compiled, instance_adapter, nullptr);
}

// Arguments with every required member set to the first candidate its own schema accepts.
Json valid_base(const Json& input_schema, const std::vector<Json>& values) {
  Json base = Json::object();
  for (const auto& name : input_schema["required"]) {
    // Choosing with our own validator does not weaken the comparison, since the finished base is
    // itself put to both validators. For {"type": "string"} the choice is "", the first text in
    // the pool; with a minLength of 1 it is "a". A member that no candidate fits stays out of the
    // base.
    const auto member = JsonSchema::compile(input_schema["properties"][name.get<std::string>()]).value();
    for (const auto& value : values) {
      if (!member.first_violation(value)) {
        base[name.get<std::string>()] = value;
        break;
      }
    }
  }
  return base;
}

// Each instance changes one property of a base meant to be valid, so that the verdict turns on
// that one value. If several were wrong at once, a disagreement about one could hide behind the
// refusal of another.
TEST(SchemaOracle, DecisionsAgreeWithValijsonOnEveryToolSchema) {
  const Json tools = parse_json(TOOLS_JSON).value();
  const std::vector<Json> values = candidate_values();
  int refused = 0;
  int accepted = 0;
  for (const auto& tool : tools) {
    const std::string name = tool["name"].get<std::string>();
    const Json& schema = tool["inputSchema"];
    const Json base = valid_base(schema, values);
    // Besides the base, these are arguments without any member and arguments that are no object at
    // all.
    std::vector<Json> instances = {base, Json::object(), Json(nullptr), Json::array()};
    for (const auto& [property, unused] : schema["properties"].items()) {
      for (const auto& value : values) {
        // Starts from a fresh copy of the base, so no value carries over to the next instance. A
        // required property has its value replaced, an optional one is added.
        Json arguments = base;
        arguments[property] = value;
        instances.push_back(std::move(arguments));
      }
    }
    Json extra = base;
    // A member outside the schema's properties, to compare how both sides treat additional ones.
    extra["unexpected"] = 1;
    instances.push_back(extra);
    for (const auto& arguments : instances) {
      const bool ours = validate_tool_arguments(name, arguments).has_value();
      EXPECT_EQ(ours, valijson_accepts(schema, arguments)) << name << " " << to_compact_json(arguments);
      ++(ours ? accepted : refused);
    }
  }
  // The values reach both sides of the limits, not only one.
  EXPECT_GT(accepted, 500);
  // Agreement alone would also hold if both sides refused everything, for instance because the
  // bases were incomplete. The counts run over all tools together.
  EXPECT_GT(refused, 500);
}

}  // namespace
}  // namespace tonwick
