/*
 * Checks the text that JSON values are written as, down to the byte: layout, member order, escapes
 * and number forms. The same output can be reached through whole values, through step-by-step
 * calls on JsonWriter, through batches of records and through JsonMembers, and the later tests
 * compare these routes with each other. A writer appends to a string it is given, or passes its
 * text on to a sink when it has one. In that case flush ends the output.
 */
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tonwick {
namespace {

TEST(JsonWriter, IndentedLayout) {
  const Json value = Json::parse(R"({"b": [1, {"z": null, "a": true}], "a": {}, "c": []})");
  EXPECT_EQ(to_indented_json(value),
            "{\n"
            "  \"a\": {},\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"a\": true,\n"
            "      \"z\": null\n"
            "    }\n"
            "  ],\n"
            "  \"c\": []\n"
            "}");
}

TEST(JsonWriter, CompactLayoutSortsMembersByByte) {
  Json value = Json::object();
  value["b"] = 1;
  value["B"] = 2;
  value["\xC3\xA9"] = 3;  // é sorts after every ASCII name
  value["a"] = 4;
  EXPECT_EQ(to_compact_json(value), "{\"B\":2,\"a\":4,\"b\":1,\"\xC3\xA9\":3}");
}

// Members appear in the order of the key calls, so z stays before a, where a Json object would
// sort them. The writer itself supplies the commas, line breaks and indentation.
TEST(JsonWriter, DeclaredOrderThroughKeys) {
  std::string out;
  JsonWriter writer(out, JsonLayout::indented);
  writer.begin_object();
  writer.key("z");
  writer.unsigned_integer(1);
  writer.key("a");
  writer.begin_array();
  writer.end_array();
  writer.end_object();
  EXPECT_EQ(out, "{\n  \"z\": 1,\n  \"a\": []\n}");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
  const Json text = "quote\" back\\ slash/ tab\t nl\n cr\r bs\b ff\f unit\x1f del\x7f 한";
  EXPECT_EQ(to_compact_json(text),
            "\"quote\\\" back\\\\ slash/ tab\\t nl\\n cr\\r bs\\b ff\\f unit\\u001f del\x7f 한\"");
}

TEST(JsonWriter, IllFormedUtf8IsReplacedInsteadOfFailing) {
  // The literal is split because \xFF would otherwise take the b as a further hex digit. The bad
  // byte becomes U+FFFD, the bytes EF BF BD.
  EXPECT_EQ(to_compact_json(Json(std::string("a\xFF" "b"))), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(JsonWriter, Numbers) {
  struct Case {
    Json value;
    const char* text;
  };
  // Whole floating-point values keep ".0" so that they read back as floating point. The plain form
  // reaches up to 1e15 and down to 0.00001, with exponents used at 1e16 and at 0.0000099. The
  // literal 9007199254740993.0 is 2^53 + 1, which a double cannot hold, so the expected text ends
  // in 2.
  const Case cases[] = {
      {Json(5u), "5"},
      {Json(-5), "-5"},
      {Json(5.0), "5.0"},
      {Json(0.0), "0.0"},
      {Json(-0.5), "-0.5"},
      {Json(static_cast<double>(0.1f)), "0.10000000149011612"},
      {Json(-0.0), "-0.0"},
      {Json(100000.0), "100000.0"},
      {Json(123456789012.0), "123456789012.0"},
      {Json(1e15), "1000000000000000.0"},
      {Json(9007199254740993.0), "9007199254740992.0"},
      {Json(1e16), "1e16"},
      {Json(1.5e300), "1.5e300"},
      {Json(-2.5e17), "-2.5e17"},
      {Json(std::numeric_limits<double>::max()), "1.7976931348623157e308"},
      {Json(0.0001), "0.0001"},
      {Json(0.00001), "0.00001"},
      {Json(0.000012345), "0.000012345"},
      {Json(0.0000099), "9.9e-6"},
      {Json(1e-7), "1e-7"},
      {Json(-1.25e-10), "-1.25e-10"},
      {Json(std::numeric_limits<double>::denorm_min()), "5e-324"},
      {Json(std::numeric_limits<double>::quiet_NaN()), "null"},
      {Json(18446744073709551615u), "18446744073709551615"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(to_compact_json(c.value), c.text);
    // NaN is written as null and cannot be read back as a number, so it is left out.
    if (c.value.is_number_float() && !std::isnan(c.value.get<double>())) {
      const Json read_back = Json::parse(c.text);
      EXPECT_TRUE(read_back.is_number_float()) << c.text;
      // The sign needs a check of its own, because -0.0 == 0.0 is true and the comparison below
      // would miss a lost minus.
      EXPECT_EQ(std::signbit(read_back.get<double>()), std::signbit(c.value.get<double>())) << c.text;
      EXPECT_EQ(read_back.get<double>(), c.value.get<double>()) << c.text;
    }
  }
}

// Collects what a writer hands over, piece by piece.
class CollectingSink : public ByteSink {
 public:
  // The bytes are copied, so the view need not outlive the call. Counting the calls lets a test
  // tell output in several pieces from one hand-over at the end.
  void write(std::string_view bytes) override {
    text.append(bytes);
    ++pieces;
  }
  std::string text;
  int pieces = 0;
};

// Enough records for several threads, nested one level inside an object.
Json many_records() {
  Json records = Json::array();
  for (int i = 0; i < 1500; ++i) {
    // Records vary with i so that a swapped or repeated one shows up in the text: i = 3 gives the
    // id "r3", a waveform of 1.5, null and -3, and no tags.
    records.push_back(Json{{"id", "r" + std::to_string(i)},
                           {"waveform", {0.5 * i, nullptr, -i}},
                           {"tags", i % 2 ? Json::array() : Json{"a\"b"}},
                           {"nested", {{"z", Json::object()}, {"a", i}}}});
  }
  return records;
}

// Writes two record lists, the second one empty, as members of one object. Both pointers may be
// null: without a sink the text is returned, and without buffers the writer is left to its own.
std::string records_in_an_object(const Json& records, JsonLayout layout, ByteSink* sink,
                                 std::vector<std::string>* buffers) {
  std::string out;
  JsonWriter writer(out, layout, sink);
  if (buffers != nullptr) writer.reuse_batch_buffers(*buffers);
  writer.begin_object();
  writer.key("first");
  writer.records(records.get_ref<const Json::array_t&>());
  writer.key("second");
  writer.records({});
  writer.end_object();
  // Hands over what the writer still holds, which a sink would otherwise not have received when
  // the function returns.
  writer.flush();
  return out;
}

TEST(JsonWriter, RecordsWrittenByThreadsMatchTheValuesText) {
  const Json records = many_records();
  const Json whole{{"first", records}, {"second", Json::array()}};
  // The buffer starts with old text and is then used again for each layout, so leftovers from an
  // earlier use would show up in the output.
  std::vector<std::string> buffers{"stale text"};
  for (const JsonLayout layout : {JsonLayout::compact, JsonLayout::indented}) {
    std::string expected;
    JsonWriter(expected, layout).value(whole);
    EXPECT_EQ(records_in_an_object(records, layout, nullptr, nullptr), expected);
    EXPECT_EQ(records_in_an_object(records, layout, nullptr, &buffers), expected);

    CollectingSink sink;
    EXPECT_EQ(records_in_an_object(records, layout, &sink, &buffers), "");  // everything went on to the sink
    EXPECT_EQ(sink.text, expected);
    // More than one piece shows that the text went out along the way instead of being gathered
    // first.
    EXPECT_GT(sink.pieces, 1);
  }
}

TEST(JsonMembers, WrittenInNameOrderLikeTheValue) {
  const Json records = many_records();
  JsonMembers members;
  members.set("zeta", 1);
  members.set_records("alpha", records.get_ref<const Json::array_t&>());
  members.set("\xC3\xA9", "last");
  members.set("B", Json{{"y", 2}, {"x", 1}});
  // Setting a name again replaces its value and does not add a second member.
  members.set("zeta", "replaced");
  std::string text;
  JsonWriter writer(text, JsonLayout::compact);
  members.write(writer);
  // to_value is called on an rvalue and may use up the members, so the text has to be written
  // before it.
  const Json value = std::move(members).to_value();
  EXPECT_EQ(text, to_compact_json(value));
  EXPECT_EQ(value["zeta"], "replaced");
  EXPECT_EQ(value["alpha"], records);
  // B comes first although it was set fourth, since upper-case letters have lower byte values than
  // lower-case ones.
  EXPECT_EQ(text.substr(0, 6), "{\"B\":{");
}

}  // namespace
}  // namespace tonwick
