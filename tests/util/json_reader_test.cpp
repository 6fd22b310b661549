#include "util/json_reader.h"
#include "test_support/param_names.h"
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace tonwick {
namespace {

std::string nested_arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonReader, NumbersKeepTheirKind) {
  const auto value = parse_json(R"([5, -5, 5.0, 5e0, 18446744073709551615, -9223372036854775808])");
  ASSERT_TRUE(value) << value.error();
  EXPECT_TRUE((*value)[0].is_number_unsigned());
  EXPECT_TRUE((*value)[1].is_number_integer() && !(*value)[1].is_number_unsigned());
  EXPECT_TRUE((*value)[2].is_number_float());
  EXPECT_TRUE((*value)[3].is_number_float());
  EXPECT_EQ((*value)[4].get<std::uint64_t>(), 18446744073709551615u);
  EXPECT_EQ((*value)[5].get<std::int64_t>(), INT64_MIN);
  EXPECT_EQ(to_compact_json(*value), "[5,-5,5.0,5.0,18446744073709551615,-9223372036854775808]");
}

TEST(JsonReader, IntegersBeyondSixtyFourBitsBecomeFloatingPoint) {
  const auto value = parse_json("[18446744073709551616, -9223372036854775809]");
  ASSERT_TRUE(value) << value.error();
  EXPECT_TRUE((*value)[0].is_number_float());
  EXPECT_TRUE((*value)[1].is_number_float());
}

TEST(JsonReader, LaterDuplicateMemberWins) {
  const auto value = parse_json(R"({"a": 1, "b": 2, "a": 3})");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ(to_compact_json(*value), R"({"a":3,"b":2})");
}

TEST(JsonReader, StringsDecodeEscapesAndKeepUnicode) {
  const auto value = parse_json(R"(["a\"b\\c\/d\n\t\u00e9\ud83d\ude00", "한국어 / text"])");
  ASSERT_TRUE(value) << value.error();
  EXPECT_EQ((*value)[0].get<std::string>(), "a\"b\\c/d\n\t\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ((*value)[1].get<std::string>(), "한국어 / text");
}

TEST(JsonReader, NestingIsLimitedTo127Levels) {
  EXPECT_TRUE(parse_json(nested_arrays(127)));
  const auto too_deep = parse_json(nested_arrays(128));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 128");
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_FALSE(parse_json(std::string(100000, '[')));
}

struct BadJson {
  const char* text;
  const char* error;
};

void PrintTo(const BadJson& bad, std::ostream* out) { *out << ::testing::PrintToString(std::string(bad.text)); }

class JsonReaderErrors : public ::testing::TestWithParam<BadJson> {};

TEST_P(JsonReaderErrors, ReportsWhatAndWhere) {
  const auto value = parse_json(GetParam().text);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JsonReaderErrors,
    ::testing::Values(BadJson{"", "EOF while parsing a value at line 1 column 0"},
                    BadJson{"{} x", "trailing characters at line 1 column 4"},
                    BadJson{"{\n  \"a\": 1,\n}", "trailing comma at line 3 column 1"},
                    BadJson{"[1 2]", "expected `,` or `]` at line 1 column 4"},
                    BadJson{"{\"a\" 1}", "expected `:` at line 1 column 6"},
                    BadJson{"{1: 2}", "key must be a string at line 1 column 2"},
                    BadJson{"[01]", "invalid number at line 1 column 3"},
                    BadJson{"[1.]", "invalid number at line 1 column 4"},
                    BadJson{"[tru]", "expected ident at line 1 column 5"},
                    BadJson{"[1e999]", "number out of range at line 1 column 7"},
                    BadJson{"\"abc", "EOF while parsing a string at line 1 column 4"},
                    BadJson{"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
                    BadJson{"\"\\x\"", "invalid escape at line 1 column 3"},
                    BadJson{"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
                    BadJson{"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
                    BadJson{"{\"a\":", "EOF while parsing a value at line 1 column 5"},
                    BadJson{"[", "EOF while parsing a list at line 1 column 1"}),
    [](const ::testing::TestParamInfo<BadJson>& info) { return error_case_name(info.param.error); });

}  // namespace
}  // namespace tonwick
