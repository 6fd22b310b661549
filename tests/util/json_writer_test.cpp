#include "util/json_writer.h"

#include <gtest/gtest.h>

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
  EXPECT_EQ(to_compact_json(Json(std::string("a\xFF" "b"))), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(JsonWriter, Numbers) {
  struct Case {
    Json value;
    const char* text;
  };
  const Case cases[] = {
      {Json(5u), "5"},
      {Json(-5), "-5"},
      {Json(5.0), "5.0"},
      {Json(0.0), "0.0"},
      {Json(-0.5), "-0.5"},
      {Json(static_cast<double>(0.1f)), "0.10000000149011612"},
      {Json(1e-7), "1e-07"},
      {Json(1e300), "1e+300"},
      {Json(123456789012.0), "123456789012.0"},
      {Json(std::numeric_limits<double>::quiet_NaN()), "null"},
      {Json(18446744073709551615u), "18446744073709551615"},
  };
  for (const Case& c : cases) EXPECT_EQ(to_compact_json(c.value), c.text);
}

}  // namespace
}  // namespace tonwick
