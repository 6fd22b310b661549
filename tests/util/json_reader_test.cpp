/*
 * Checks the JSON parser from three sides: the values it builds, the errors it reports and the
 * memory its results take. Parsing returns either a value or an error text with a line and a
 * column, and the tests read one or the other. The last part walks a parsed value to add up its
 * heap use, then compares that and the compact text with the bounds computed from the source text
 * alone, both in one go and through a scanner fed in pieces.
 */
#include "util/json_reader.h"
#include "test_support/param_names.h"
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace tonwick {
namespace {

std::string nested_arrays(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

TEST(JsonReader, NumbersKeepTheirKind) {
  // A fraction or an exponent makes a number floating point, even a whole one such as 5e0. The
  // last two entries are the upper end of the unsigned and the lower end of the signed 64-bit
  // range, and must come back exactly.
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
  // Each number lies one step outside its range: the largest unsigned value is
  // 18446744073709551615 and the smallest signed one is -9223372036854775808.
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
  // Column 128 is the first bracket beyond the limit, so the error comes before any closing
  // bracket is read.
  EXPECT_EQ(too_deep.error(), "recursion limit exceeded at line 1 column 128");
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_FALSE(parse_json(std::string(100000, '[')));
}

struct BadJson {
  const char* text;
  const char* error;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// BadJson. Going through std::string shows the text quoted, with its control characters escaped.
void PrintTo(const BadJson& bad, std::ostream* out) { *out << ::testing::PrintToString(std::string(bad.text)); }

class JsonReaderErrors : public ::testing::TestWithParam<BadJson> {};

TEST_P(JsonReaderErrors, ReportsWhatAndWhere) {
  const auto value = parse_json(GetParam().text);
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error(), GetParam().error);
}

// Columns count from 1 within a line and name the byte at which parsing gave up: in "[1 2]" that
// is the 2, at column 4. Empty input has read nothing and reports column 0. Test names are made
// from the error text and must be unique within the suite, so a new case needs an error text of
// its own.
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

namespace tonwick {
namespace {

// The heap that a parsed value holds, counted as glibc hands it out: chunks of
// the requested size plus 8 bytes, rounded up to 16, at least 32.
std::size_t chunk(std::size_t bytes) { return std::max<std::size_t>(32, (bytes + 8 + 15) / 16 * 16); }

// Up to 15 characters fit inside the string object itself and cost no extra heap. A longer one
// needs its capacity plus the final zero byte: for a capacity of 40, chunk(41) is (41 + 8 + 15) /
// 16 * 16 = 64.
std::size_t string_buffer(const std::string& text) { return text.capacity() > 15 ? chunk(text.capacity() + 1) : 0; }

// Adds up the heap blocks below a value, not the Json object itself, which its owner already
// accounts for. Numbers, booleans and null live inside that object and therefore count 0.
std::size_t held_memory(const Json& value) {
  switch (value.type()) {
    case Json::value_t::string:
      return chunk(sizeof(std::string)) + string_buffer(value.get_ref<const std::string&>());
    case Json::value_t::array: {
      const auto& elements = value.get_ref<const Json::array_t&>();
      std::size_t held = chunk(sizeof(Json::array_t));
      // Capacity is what was allocated, and it can exceed the size after the vector has grown. An
      // empty vector without capacity has no block.
      if (elements.capacity() > 0) held += chunk(elements.capacity() * sizeof(Json));
      for (const Json& element : elements) held += held_memory(element);
      return held;
    }
    case Json::value_t::object: {
      std::size_t held = chunk(sizeof(Json::object_t));
      for (const auto& [name, member] : value.get_ref<const Json::object_t&>()) {
        // The pair already contains the member's Json, so the recursive call adds just what that
        // value holds elsewhere.
        held += chunk(32 + sizeof(std::pair<const std::string, Json>)) + string_buffer(name) + held_memory(member);
      }
      return held;
    }
    default:
      return 0;
  }
}

// Joins count copies of element with commas: repeated("0", 3) gives "[0,0,0]". Other brackets turn
// it into an object, and a nested call builds lists of lists.
std::string repeated(std::string_view element, std::size_t count, std::string_view open = "[",
                     std::string_view close = "]") {
  std::string text(open);
  for (std::size_t i = 0; i < count; ++i) text.append(i == 0 ? "" : ",").append(element);
  return text.append(close);
}

// The bounds that twk-mcp charges an answer with hold for what the text becomes,
// for the shapes that take the most memory per byte.
TEST(JsonTextBounds, CoverWhatTheParsedValueHoldsAndItsCompactText) {
  // The compact text can be longer than its source: "1E9" has 3 characters but is written as
  // "1000000000.0", which has 12. The member cases repeat one name, so their parsed objects keep a
  // single member although the text holds thousands.
  const std::vector<std::pair<std::string, std::string>> texts = {
      {"zeros", repeated("0", 5000)},
      {"empty arrays", repeated("[]", 5000)},
      {"empty objects", repeated("{}", 5000)},
      {"nested", repeated(repeated("[0,[]]", 3), 1000)},
      {"short strings", repeated(R"("")", 5000)},
      {"long strings", repeated('"' + std::string(40, 's') + '"', 500)},
      {"escaped strings", repeated(R"("\u00e9\n\"\\\/ab")", 500)},
      {"members", repeated(R"("k":0)", 3000, "{", "}")},
      {"long member names", repeated('"' + std::string(30, 'k') + R"(":{})", 1000, "{", "}")},
      {"records", repeated(R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","tags":["a","b"],"n":1.5})", 500)},
      {"floats written short", repeated("1E9", 5000)},
      {"integers beyond 64 bits", repeated("123456789012345678901", 500)},
      {"white space", " [ 1 , true , null , \"x\" , { } ] "},
      {"a scalar", "true"},
      {"a number that ends the text", "1.5E300"},
  };
  for (const auto& [name, text] : texts) {
    SCOPED_TRACE(name);
    const auto value = parse_json(text);
    ASSERT_TRUE(value) << value.error();
    const JsonTextBounds bounds = json_text_bounds(text);
    // The bounds may be generous but must not fall short, hence "at least" rather than equality.
    EXPECT_GE(bounds.parse_memory, held_memory(*value));
    EXPECT_GE(bounds.compact_bytes, to_compact_json(*value).size());
    // The same when the text comes in pieces that cut its tokens anywhere.
    for (const std::size_t piece : {1, 2, 3, 7}) {
      // A fresh scanner for each piece size starts without state from the previous round; within a
      // round it must carry an unfinished token over to the next call.
      JsonBoundsScanner scanner;
      for (std::size_t at = 0; at < text.size(); at += piece) scanner.scan(std::string_view(text).substr(at, piece));
      // No call marks the end of the text, so bounds() must already count a last number that no
      // following byte has closed, as in "1.5E300".
      EXPECT_EQ(scanner.bounds(), bounds) << "in pieces of " << piece;
    }
  }
}

}  // namespace
}  // namespace tonwick
