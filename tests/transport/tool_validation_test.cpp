/*
 * Sends tool calls through validate_tool_arguments and pins the exact text of each refusal. Many
 * tests are tables of tool, JSON text and expected error, which expect_cases parses, checks and
 * compares row by row. Others build the arguments as Json values to probe limits from both sides,
 * make the first calls from eight threads at once, or give broken catalogues to
 * build_tool_validators. The calls are checked against the real catalogue, so a changed limit,
 * enum or required list there also changes what is expected here.
 */
#include "transport/tool_validation.h"

#include "util/json_reader.h"
#include "util/json_writer.h"

#include "test_support/repeated_text.h"

#include <gtest/gtest.h>

#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace tonwick {
namespace {

// A member without braces, to be placed between "{" and the rest of the arguments. The "{" has to
// be a std::string, since two plain literals cannot be joined with +.
constexpr const char* kSession = R"("session_id": "s")";

// "" when the call is accepted, otherwise its error text.
std::string check(std::string_view tool, const Json& arguments) {
  const auto result = validate_tool_arguments(tool, arguments);
  return result ? std::string() : result.error();
}

std::string check_text(std::string_view tool, const std::string& arguments) {
  const auto parsed = parse_json(arguments);
  // The prefix matches neither "" nor a validator error, so a typing slip in a row's JSON fails
  // the row and cannot pass for the refusal it expects.
  if (!parsed) return "unparsable test arguments: " + parsed.error();
  return check(tool, *parsed);
}

// The arguments stay as text so that spellings such as 5.0, 1e2 and -0.0 reach the parser as
// written.
struct ToolCase {
  const char* tool;
  std::string arguments;  // JSON text
  std::string error;  // "" = accepted
};

void expect_cases(const std::vector<ToolCase>& cases) {
  for (const auto& c : cases) {
    // Rows share a single EXPECT line, so the trace is what tells which one failed. The loop goes
    // on after a failure and reports every bad row.
    SCOPED_TRACE(std::string(c.tool) + " " + c.arguments);
    EXPECT_EQ(check_text(c.tool, c.arguments), c.error);
  }
}

// The near misses differ from "get_session" by a plural, a capital, a trailing space or a lost
// last letter, so the lookup has to match the whole name exactly.
TEST(ValidateToolArguments, UnknownNamesAreRefusedWithoutDetail) {
  for (const char* name : {"get_sessions", "Get_session", "get_session ", "", "rename_category", "local_view",
                           "get_sessio"}) {
    // The error is the bare code, without the name that was asked for.
    EXPECT_EQ(check(name, Json::object()), "unknown_tool") << '"' << name << '"';
  }
}

// The message quotes the offending value, not its path: a bad update inside a list reads just like
// a bad top-level argument. A number counts as an integer when it has no fraction, so 5.0 and 1e2
// pass while 1.5 does not. Strings are not converted, so "1" is refused as an offset.
TEST(ValidateToolArguments, Type) {
  expect_cases({
      {"get_session", R"({"session_id": 5})", R"(invalid_arguments: 5 is not of type "string")"},
      {"create_memo", R"({"title": true, "body": ""})", R"(invalid_arguments: true is not of type "string")"},
      {"classify_recordings", R"({"updates": [{"take_id": "t", "expected_revision": "r"}], "dry_run": "yes"})",
       R"(invalid_arguments: "yes" is not of type "boolean")"},
      {"compare_takes", std::string("{") + kSession + R"(, "take_ids": "a"})",
       R"(invalid_arguments: "a" is not of type "array")"},
      {"classify_recordings", R"({"updates": [5]})", R"(invalid_arguments: 5 is not of type "object")"},
      {"list_memos", R"({"offset": 1.5})", R"(invalid_arguments: 1.5 is not of type "integer")"},
      {"list_memos", R"({"offset": "1"})", R"(invalid_arguments: "1" is not of type "integer")"},
      {"list_memos", R"({"offset": 5.0})", ""},
      {"list_memos", R"({"offset": 1e2})", ""},
      // A type with "null": both names, in alphabetical order.
      {"select_recording_preset", R"({"preset_slot": "1"})",
       R"(invalid_arguments: "1" is not of types "integer", "null")"},
      {"select_recording_preset", R"({"preset_slot": 1.5})",
       R"(invalid_arguments: 1.5 is not of types "integer", "null")"},
      {"update_session", std::string("{") + kSession + R"(, "recording_category": 5})",
       R"(invalid_arguments: 5 is not of types "null", "string")"},
      {"update_session", std::string("{") + kSession + R"(, "recording_category": null})", ""},
      {"classify_recordings", R"({"updates": [{"take_id": "t", "expected_revision": "r", "category": null}]})", ""},
      {"classify_recordings", R"({"updates": [{"take_id": "t", "expected_revision": "r", "category": []}]})",
       R"(invalid_arguments: [] is not of types "null", "string")"},
  });
}

// Tools without arguments still need an object: null is not read as {}.
TEST(ValidateToolArguments, ArgumentsThatAreNotAnObject) {
  expect_cases({
      {"get_status", "null", R"(invalid_arguments: null is not of type "object")"},
      {"get_status", "[]", R"(invalid_arguments: [] is not of type "object")"},
      {"get_session", R"(["s"])", R"(invalid_arguments: ["s"] is not of type "object")"},
      {"launch_app", R"("x")", R"(invalid_arguments: "x" is not of type "object")"},
      {"launch_app", "0", R"(invalid_arguments: 0 is not of type "object")"},
  });
}

// One missing name is reported at a time. The play_take row lacks both take_id and action, and the
// error names take_id, which comes first in the schema's required list.
TEST(ValidateToolArguments, Required) {
  expect_cases({
      {"get_session", "{}", R"(invalid_arguments: "session_id" is a required property)"},
      {"play_take", std::string("{") + kSession + "}", R"(invalid_arguments: "take_id" is a required property)"},
      {"select_recording_preset", "{}", R"(invalid_arguments: "preset_slot" is a required property)"},
      {"classify_recordings", R"({"updates": [{"take_id": "t"}]})",
       R"(invalid_arguments: "expected_revision" is a required property)"},
      // A present null is present: the type check speaks instead.
      {"get_session", R"({"session_id": null})", R"(invalid_arguments: null is not of type "string")"},
      {"start_practice", "{}", ""},
      {"launch_app", "{}", ""},
  });
}

// Unexpected names are gathered into one error and put in alphabetical order: "b" and "a" are
// reported as 'a', 'b', and the verb changes from "was" to "were". An empty name is still shown,
// as ''. In the sessionId row the real session_id is present too, so that the required check does
// not answer first.
TEST(ValidateToolArguments, AdditionalProperties) {
  expect_cases({
      {"get_taxonomy", R"({"": 1})", "invalid_arguments: Additional properties are not allowed ('' was unexpected)"},
      {"get_status", R"({"verbose": true})",
       "invalid_arguments: Additional properties are not allowed ('verbose' was unexpected)"},
      {"launch_app", R"({"b": 1, "a": 2})",
       "invalid_arguments: Additional properties are not allowed ('a', 'b' were unexpected)"},
      {"get_session", std::string("{") + kSession + R"(, "sessionId": "s"})",
       "invalid_arguments: Additional properties are not allowed ('sessionId' was unexpected)"},
      {"classify_recordings", R"({"updates": [{"take_id": "t", "expected_revision": "r", "extra": 1}]})",
       "invalid_arguments: Additional properties are not allowed ('extra' was unexpected)"},
  });
}

// Two or three choices are listed in full. A longer list shows the first two and counts the rest:
// six colors give "4 other candidates", five languages give 3. Matching is case-sensitive, so
// "Play" is refused.
TEST(ValidateToolArguments, Enum) {
  // Left open after the colon; each row adds its value and the closing brace.
  const std::string play = std::string("{") + kSession + R"(, "take_id": "t", "action": )";
  expect_cases({
      {"play_take", play + R"("rewind"})", R"(invalid_arguments: "rewind" is not one of "play", "pause" or "stop")"},
      {"play_take", play + R"("Play"})", R"(invalid_arguments: "Play" is not one of "play", "pause" or "stop")"},
      {"play_take", play + R"("stop"})", ""},
      {"upsert_category", R"({"name": "n", "expected_revision": "r", "color": "red"})",
       R"(invalid_arguments: "red" is not one of "graphite", "blue" or 4 other candidates)"},
      {"upsert_category", R"({"name": "n", "expected_revision": "r", "color": "pink"})", ""},
      {"save_note", std::string("{") + kSession + R"(, "kind": "summary", "text": "x"})",
       R"(invalid_arguments: "summary" is not one of "reflection" or "suggestion")"},
      {"classify_recordings", R"({"updates": [{"take_id": "t", "expected_revision": "r", "tags_mode": "keep"}]})",
       R"(invalid_arguments: "keep" is not one of "add", "replace" or "remove")"},
      {"start_transcription", R"({"take_id": "t", "language": "ko"})",
       R"(invalid_arguments: "ko" is not one of "ko-KR", "en-US" or 3 other candidates)"},
  });
}

// Both bounds are inclusive: 1.0 and 60 pass, 0 and 61 do not. The two huge integers are the ends
// of the unsigned and signed 64-bit ranges. Forced into a signed type, 18446744073709551615 would
// become -1 and be reported as below the minimum. 1e300 fits no 64-bit integer, yet it passes as
// an integer and fails on its size. A null slot has no size to compare and is accepted.
TEST(ValidateToolArguments, MinimumAndMaximum) {
  const std::string wait = std::string("{") + kSession + R"(, "after_cursor": "c", "timeout_seconds": )";
  expect_cases({
      {"wait_for_practice_event", wait + "0}", "invalid_arguments: 0 is less than the minimum of 1"},
      {"wait_for_practice_event", wait + "61}", "invalid_arguments: 61 is greater than the maximum of 60"},
      {"wait_for_practice_event", wait + "60}", ""},
      {"wait_for_practice_event", wait + "1.0}", ""},
      {"list_memos", R"({"offset": -1})", "invalid_arguments: -1 is less than the minimum of 0"},
      {"list_memos", R"({"offset": -0.0})", ""},
      {"list_memos", R"({"offset": 100001})", "invalid_arguments: 100001 is greater than the maximum of 100000"},
      {"list_memos", R"({"offset": 18446744073709551615})",
       "invalid_arguments: 18446744073709551615 is greater than the maximum of 100000"},
      {"list_memos", R"({"offset": -9223372036854775808})",
       "invalid_arguments: -9223372036854775808 is less than the minimum of 0"},
      {"list_memos", R"({"offset": 1e300})", "invalid_arguments: 1e300 is greater than the maximum of 100000"},
      {"select_recording_preset", R"({"preset_slot": 0})", "invalid_arguments: 0 is less than the minimum of 1"},
      {"select_recording_preset", R"({"preset_slot": 4})", "invalid_arguments: 4 is greater than the maximum of 3"},
      {"select_recording_preset", R"({"preset_slot": 3.0})", ""},
      {"select_recording_preset", R"({"preset_slot": null})", ""},
      {"read_recording_audio", std::string("{") + kSession + R"(, "take_id": "t", "offset_bytes": 67108864})", ""},
      {"read_recording_audio", std::string("{") + kSession + R"(, "take_id": "t", "offset_bytes": 67108865})",
       "invalid_arguments: 67108865 is greater than the maximum of 67108864"},
  });
}

// The error repeats the full value, so the expected texts are built from the same repeated letters
// as the input. expected_sha256 has 64 as both its minimum and its maximum, so 63 and 65 letters
// fail on opposite sides. The last row shows a required text that may be empty: it has to be
// present but has no lower limit.
TEST(ValidateToolArguments, StringLengthsCountCodePoints) {
  // Closes the title's object; the empty body is accepted, so the title alone decides each row
  // that uses it.
  const std::string memo_body = R"(, "body": ""})";
  expect_cases({
      {"create_memo", R"({"title": "")" + memo_body, R"(invalid_arguments: "" is shorter than 1 character)"},
      {"create_memo", R"({"title": ")" + std::string(40, 'a') + "\"" + memo_body, ""},
      {"create_memo", R"({"title": ")" + std::string(41, 'a') + "\"" + memo_body,
       R"(invalid_arguments: ")" + std::string(41, 'a') + R"(" is longer than 40 characters)"},
      // Forty Hangul syllables are 120 bytes of UTF-8 and still forty characters.
      {"create_memo", R"({"title": ")" + repeated(40, "가") + "\"" + memo_body, ""},
      {"upsert_category", R"({"name": "🎤🎤", "expected_revision": "r"})", ""},
      {"read_recording_audio", std::string("{") + kSession + R"(, "take_id": "t", "expected_sha256": ")" +
                                   std::string(63, 'f') + "\"}",
       R"(invalid_arguments: ")" + std::string(63, 'f') + R"(" is shorter than 64 characters)"},
      {"read_recording_audio", std::string("{") + kSession + R"(, "take_id": "t", "expected_sha256": ")" +
                                   std::string(65, 'f') + "\"}",
       R"(invalid_arguments: ")" + std::string(65, 'f') + R"(" is longer than 64 characters)"},
      {"read_recording_audio", std::string("{") + kSession + R"(, "take_id": "t", "expected_sha256": ")" +
                                   std::string(64, 'f') + "\"}", ""},
      {"update_take_reflection", std::string("{") + kSession + R"(, "take_id": "t", "text": "", "expected_revision": "r"})",
       ""},
  });
}

// The value is written out again for the message, not copied from the input: "a", "a" with a space
// comes back without it. An error in one element quotes that element and not the list. "1 item" is
// singular, "2 items" plural. An empty recording_tags is accepted, while an empty updates is not.
TEST(ValidateToolArguments, ArrayKeywords) {
  const std::string compare = std::string("{") + kSession + R"(, "take_ids": )";
  expect_cases({
      {"compare_takes", compare + R"(["a"]})", R"(invalid_arguments: ["a"] has less than 2 items)"},
      {"compare_takes", compare + R"(["a", "a"]})", R"(invalid_arguments: ["a","a"] has non-unique elements)"},
      {"compare_takes", compare + R"(["a", "b"]})", ""},
      {"compare_takes", compare + R"(["a", 5]})", R"(invalid_arguments: 5 is not of type "string")"},
      {"compare_takes", compare + R"(["a", ""]})", R"(invalid_arguments: "" is shorter than 1 character)"},
      {"classify_recordings", R"({"updates": []})", "invalid_arguments: [] has less than 1 item"},
      {"classify_recordings", R"({"updates": [{"take_id": "t", "expected_revision": "r", "tags": [""]}]})",
       R"(invalid_arguments: "" is shorter than 1 character)"},
      {"update_session", std::string("{") + kSession + R"(, "recording_tags": []})", ""},
  });
}

// Builds arguments with one member replaced, so that limits can be probed on both sides.
Json with_member(std::string_view base, const std::string& name, Json value) {
  // Parsed anew on each call, so no probe sees the value of an earlier one. value() throws if the
  // base itself is not valid JSON.
  Json arguments = parse_json(base).value();
  // Adds the member when the base lacks it, as with "title" on the empty start_practice base.
  arguments[name] = std::move(value);
  return arguments;
}

// The base has to be acceptable apart from the tested member, otherwise another error would answer
// in its place.
struct LengthBound {
  const char* tool;
  const char* base;
  const char* member;
  std::size_t min;  // 0: no lower bound
  std::size_t max;
};

// The limits that the application relies on.
TEST(ValidateToolArguments, LengthLimitsOfTheCatalogue) {
  const std::vector<LengthBound> bounds = {
      {"create_session", R"({"title": "t", "script": "s", "goal": "g"})", "title", 1, 120},
      {"create_session", R"({"title": "t", "script": "s", "goal": "g"})", "script", 1, 12000},
      {"create_session", R"({"title": "t", "script": "s", "goal": "g"})", "goal", 1, 1000},
      {"start_practice", "{}", "title", 1, 120},
      {"update_session", R"({"session_id": "s"})", "goal", 1, 1000},
      {"update_session", R"({"session_id": "s"})", "recording_category", 0, 24},
      {"create_memo", R"({"title": "t", "body": ""})", "body", 0, 20000},
      {"update_memo", R"({"memo_id": "m", "expected_revision": "r"})", "title", 1, 40},
      {"save_note", R"({"session_id": "s", "kind": "reflection", "text": "x"})", "text", 1, 4000},
      {"update_take_reflection", R"({"session_id": "s", "take_id": "t", "text": "", "expected_revision": "r"})",
       "text", 0, 4000},
      {"update_ai_suggestion",
       R"({"session_id": "s", "take_id": "t", "note_id": "n", "text": "x", "expected_revision": "r"})", "text", 1, 4000},
      {"upsert_category", R"({"name": "n", "expected_revision": "r"})", "name", 1, 24},
      {"set_tag_color", R"({"name": "n", "color": "mint", "expected_revision": "r"})", "name", 1, 25},
      {"list_recordings", "{}", "query", 0, 200},
  };
  for (const auto& bound : bounds) {
    SCOPED_TRACE(std::string(bound.tool) + "." + bound.member);
    const auto probe = [&](std::size_t length) {
      // The letter takes two bytes in UTF-8, so a limit that counted bytes would fail at the
      // maximum: a title of 120 letters is 240 bytes long.
      return check(bound.tool, with_member(bound.base, bound.member, repeated(length, "é")));
    };
    EXPECT_EQ(probe(bound.max), "");
    // Only the end is compared, because the message begins with the whole value, up to 20001
    // letters here.
    EXPECT_TRUE(probe(bound.max + 1).ends_with(" is longer than " + std::to_string(bound.max) + " characters"));
    // Also keeps bound.min - 1 from wrapping round to a huge length when the minimum is 0.
    if (bound.min > 0) {
      EXPECT_EQ(probe(bound.min), "");
      // This fixed text fits because the lower bounds in the table are 0 or 1, so one below is the
      // empty string. A row with a higher minimum would need its own text.
      EXPECT_EQ(probe(bound.min - 1), R"(invalid_arguments: "" is shorter than 1 character)");
    }
  }
}

TEST(ValidateToolArguments, ItemCountLimitsOfTheCatalogue) {
  // A list of pairs that each begin with a string becomes a JSON object, not an array of arrays.
  const Json update = {{"take_id", "t"}, {"expected_revision", "r"}};
  // The two ends of the accepted range. The fifty updates are identical, so repeats within the
  // list are allowed.
  for (const std::size_t count : {1, 50}) {
    Json updates = Json::array();
    for (std::size_t i = 0; i < count; ++i) updates.push_back(update);
    EXPECT_EQ(check("classify_recordings", Json{{"updates", updates}}), "") << count;
  }
  Json updates = Json::array();
  // One more than the limit; the error then quotes the whole list in compact form.
  for (int i = 0; i < 51; ++i) updates.push_back(update);
  EXPECT_EQ(check("classify_recordings", Json{{"updates", updates}}),
            "invalid_arguments: " + to_compact_json(updates) + " has more than 50 items");

  Json tags = Json::array();
  // The names differ so that a rule against repeats could not be what answers.
  for (int i = 0; i < 12; ++i) tags.push_back("tag" + std::to_string(i));
  EXPECT_EQ(check("update_session", Json{{"session_id", "s"}, {"recording_tags", tags}}), "");
  // The thirteenth tag, one past the limit.
  tags.push_back("one more");
  EXPECT_EQ(check("update_session", Json{{"session_id", "s"}, {"recording_tags", tags}}),
            "invalid_arguments: " + to_compact_json(tags) + " has more than 12 items");
  // The inner braces make a list of one string. The list is short enough, so the error is about
  // the tag, which is one character over 25.
  EXPECT_EQ(check("update_session", Json{{"session_id", "s"}, {"recording_tags", {std::string(26, 't')}}}),
            "invalid_arguments: \"" + std::string(26, 't') + "\" is longer than 25 characters");
}

// Whichever thread comes first, each caller has to see a finished table, and the same one.
TEST(ValidateToolArguments, TableIsBuiltOnceForConcurrentFirstCallers) {
  constexpr int kThreads = 8;
  // Holds the threads until all eight have arrived, so that their calls are likely to overlap.
  // Without it the first thread could finish before the last has started.
  std::latch start(kThreads);
  // Sized before the threads start, and each thread writes only its own element, so no lock is
  // needed and nothing is moved in memory.
  std::vector<std::string> results(kThreads);
  std::vector<const ToolValidatorTable*> tables(kThreads);
  {
    // The block ends the life of the threads, and jthread joins on destruction, so the checks
    // below run after all the writes.
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      // i is captured by value, since the loop changes it while the threads run.
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        results[i] = check("get_session", Json::object());
        tables[i] = &tool_validators();
      });
    }
  }
  for (int i = 0; i < kThreads; ++i) {
    EXPECT_EQ(results[i], R"(invalid_arguments: "session_id" is a required property)");
    // Equal addresses show that the callers got one table and not eight equal ones.
    EXPECT_EQ(tables[i], tables[0]);
  }
}

// One bad tool makes the whole build fail, even after a good one: in the last row the first "a" is
// fine by itself and the repeat still refuses everything. A missing name and a name of the wrong
// type give the same error, and a missing inputSchema is reported as null.
TEST(BuildToolValidators, BrokenCataloguesAreRefusedWhole) {
  struct Broken {
    const char* text;
    const char* error;
  };
  const std::vector<Broken> cases = {
      {"{}", "the catalogue is not an array"},
      {R"([{"inputSchema": {}}])", R"(a tool without a string "name")"},
      {R"([{"name": 5, "inputSchema": {}}])", R"(a tool without a string "name")"},
      {R"([{"name": "a"}])", R"(tool "a": schema is not an object: null)"},
      {R"([{"name": "a", "inputSchema": {"type": "object", "pattern": "x"}}])",
       R"(tool "a": unsupported keyword "pattern")"},
      {R"([{"name": "a", "inputSchema": {}}, {"name": "a", "inputSchema": {}}])", R"(tool "a" is listed twice)"},
  };
  for (const auto& c : cases) {
    const auto built = build_tool_validators(c.text);
    // Has to stop the test when a build succeeds, because there is no error to read then.
    ASSERT_FALSE(built) << c.text;
    EXPECT_EQ(built.error(), c.error);
  }
  // For text cut off in the middle, just the refusal is checked and not its wording.
  EXPECT_FALSE(build_tool_validators("[{\"name\": "));
}

}  // namespace
}  // namespace tonwick
