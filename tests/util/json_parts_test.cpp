/*
 * Checks that a JSON value divided into parts still gives the exact text of the plain writer, and
 * that comparing parts looks at how they are divided as well as at their text. The tests build
 * parts through split, records and text, then compare them with the output of to_compact_json or
 * with one another.
 */
#include "util/json_parts.h"

#include "util/json.h"
#include "util/json_writer.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

TEST(JsonParts, WriteTheSameTextAsTheWriterHoweverTheyAreSplit) {
  const Json value = Json::parse(R"({"z":[],"a":{"q\"":"녹음 😀\n","e":{}},"list":[{"id":1,"w":[0.5,-2]},[],null,true],"n":18446744073709551615})");
  const std::string expected = to_compact_json(value);
  // The value nests four containers deep (the root object, list, its first record, w), so the loop
  // runs from no levels to that depth.
  for (int levels = 0; levels <= 4; ++levels) {
    const JsonPartPtr parts = JsonPart::split(value, levels);
    EXPECT_EQ(parts->whole_text(), expected) << levels;
    // The size is in bytes, so each Hangul syllable counts as three.
    EXPECT_EQ(parts->size(), expected.size()) << levels;
  }
}

TEST(JsonParts, ManyRecordsAreWrittenInOrder) {
  std::vector<Json> records;
  for (int i = 0; i < 2000; ++i) records.push_back(Json{{"id", i}, {"title", "take " + std::to_string(i)}});
  const JsonPartPtr parts = JsonPart::records(records);
  ASSERT_EQ(parts->elements().size(), records.size());
  EXPECT_EQ(parts->whole_text(), to_compact_json(Json(records)));
}

TEST(JsonParts, EqualPartsAreTheSameWhetherSharedOrWrittenAgain) {
  const Json value = Json::parse(R"({"a":[1,2],"b":"x"})");
  const JsonPartPtr one = JsonPart::split(value, 2);
  const JsonPartPtr again = JsonPart::split(value, 2);
  EXPECT_TRUE(same_parts(*one, *again));
  EXPECT_EQ(one->hash(), again->hash());

  const JsonPartPtr other = JsonPart::split(Json::parse(R"({"a":[1,3],"b":"x"})"), 2);
  EXPECT_FALSE(same_parts(*one, *other));
  // The same text divided otherwise is another value for the page bridge.
  EXPECT_FALSE(same_parts(*one, *JsonPart::split(value, 1)));
  EXPECT_FALSE(same_parts(*JsonPart::text("[1]"), *JsonPart::split(Json::parse("[1]"), 1)));
}

}  // namespace
}  // namespace tonwick
