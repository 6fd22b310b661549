/*
 * Compares the catalogue text TOOLS_JSON with a second list kept here, so a change to a tool's
 * name, place, arguments or hints has to be made in both. The tests on the text parse it afresh
 * through catalogue() and read it with member_names and strings_of, which turn JSON into string
 * lists that gtest can compare and print. A recursive walk limits the keywords a schema may use,
 * and the last test holds the validator table to the same names. The tests share no changing
 * state, so they can run in any order.
 */
#include "transport/tool_catalogue.h"
#include "transport/tool_validation.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <set>
#include <string>
#include <vector>

namespace tonwick {
namespace {

// Member order matters for the stored text, so these tests read it in declared order.
using OrderedJson = nlohmann::ordered_json;

// Both lists are compared in order, not as sets. An argument is optional when it stands in
// properties but not in required, as "color" does for upsert_category.
struct ExpectedTool {
  const char* name;
  std::vector<std::string> properties;
  std::vector<std::string> required;
  // Read by position, so it needs three characters: "R-I" means read-only and idempotent, "-D-"
  // destructive alone.
  const char* hints;  // read-only, destructive, idempotent: "R", "D", "I" or "-"
};

// Rows follow the order of the catalogue, because the test pairs them with it by index. A tool put
// in the middle shifts the later ones, including classify_recordings, which another test reaches
// as number 6.
const std::vector<ExpectedTool>& expected_catalogue() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<ExpectedTool> tools = {
      {"get_recording_audio_access", {"session_id", "take_id"}, {"session_id", "take_id"}, "R-I"},
      {"read_recording_audio", {"session_id", "take_id", "offset_bytes", "expected_sha256"}, {"session_id", "take_id"}, "R-I"},
      {"get_taxonomy", {}, {}, "R-I"},
      {"get_recording", {"take_id"}, {"take_id"}, "R-I"},
      {"upsert_category", {"name", "color", "expected_revision"}, {"name", "expected_revision"}, "---"},
      {"set_tag_color", {"name", "color", "expected_revision"}, {"name", "color", "expected_revision"}, "---"},
      {"classify_recordings", {"updates", "dry_run"}, {"updates"}, "-D-"},
      {"list_memos", {"offset"}, {}, "R-I"},
      {"get_memo", {"memo_id"}, {"memo_id"}, "R-I"},
      {"create_memo", {"title", "body"}, {"title", "body"}, "---"},
      {"update_memo", {"memo_id", "expected_revision", "title", "body"}, {"memo_id", "expected_revision"}, "-D-"},
      {"select_memo", {"memo_id"}, {"memo_id"}, "---"},
      {"list_recording_presets", {}, {}, "R-I"},
      {"select_recording_preset", {"preset_slot"}, {"preset_slot"}, "--I"},
      {"start_transcription", {"take_id", "language", "download_model", "overwrite_revision"}, {"take_id"}, "---"},
      {"get_transcription", {"take_id", "offset", "limit"}, {"take_id"}, "R-I"},
      {"start_practice", {"title", "script", "goal", "session_id"}, {}, "---"},
      {"launch_app", {}, {}, "---"},
      {"get_status", {}, {}, "R-I"},
      {"list_recordings", {"query", "offset"}, {}, "R-I"},
      {"list_sessions", {}, {}, "R-I"},
      {"create_session", {"title", "script", "goal"}, {"title", "script", "goal"}, "---"},
      {"get_session", {"session_id"}, {"session_id"}, "R-I"},
      {"get_practice_events", {"session_id", "after_cursor"}, {"session_id"}, "R-I"},
      {"wait_for_practice_event", {"session_id", "after_cursor", "timeout_seconds"}, {"session_id", "after_cursor"}, "R-I"},
      {"end_session", {"session_id"}, {"session_id"}, "--I"},
      {"resume_session", {"session_id"}, {"session_id"}, "---"},
      {"update_session", {"session_id", "title", "script", "goal", "recording_category", "recording_tags"}, {"session_id"}, "---"},
      {"prepare_recording", {"session_id", "preset_slot"}, {"session_id"}, "--I"},
      {"list_takes", {"session_id", "offset"}, {"session_id"}, "R-I"},
      {"play_take", {"session_id", "take_id", "action"}, {"session_id", "take_id", "action"}, "--I"},
      {"compare_takes", {"session_id", "take_ids"}, {"session_id", "take_ids"}, "--I"},
      {"close_comparison", {"session_id"}, {"session_id"}, "--I"},
      {"save_note", {"session_id", "kind", "text", "take_id"}, {"session_id", "kind", "text"}, "---"},
      {"get_take_feedback", {"session_id", "take_id", "offset"}, {"session_id", "take_id"}, "R-I"},
      {"update_take_reflection", {"session_id", "take_id", "text", "expected_revision", "mode"},
       {"session_id", "take_id", "text", "expected_revision"}, "-D-"},
      {"update_ai_suggestion", {"session_id", "take_id", "note_id", "text", "expected_revision"},
       {"session_id", "take_id", "note_id", "text", "expected_revision"}, "-D-"},
      {"get_summary", {"session_id"}, {"session_id"}, "R-I"},
  };
  return tools;
}

OrderedJson catalogue() {
  // Malformed text throws here and fails the calling test. The result is a new value each time, so
  // a caller that keeps references into it has to hold it in a local first.
  return OrderedJson::parse(TOOLS_JSON);
}

std::vector<std::string> member_names(const OrderedJson& object) {
  std::vector<std::string> names;
  // OrderedJson yields members as the text has them; plain nlohmann::json would sort them by key
  // and hide a changed order. An empty object gives an empty list.
  for (const auto& [name, value] : object.items()) names.push_back(name);
  return names;
}

std::vector<std::string> strings_of(const OrderedJson& array) {
  std::vector<std::string> texts;
  // The marker keeps the element's place and the list's length, so a wrong type shows up as a
  // readable mismatch and not as an exception from get().
  for (const auto& element : array) texts.push_back(element.is_string() ? element.get<std::string>() : "<not a string>");
  return texts;
}

// Walks a schema and every schema inside it, reporting keywords outside the catalogue's set.
void expect_only_catalogue_keywords(const OrderedJson& schema, const std::string& where) {
  static const std::set<std::string> allowed = {
      "type",      "properties", "required", "additionalProperties", "enum",        "minLength", "maxLength", "minimum",
      "maximum",   "items",      "minItems", "maxItems",             "uniqueItems", "default",   "description"};
  // A failed ASSERT leaves just this call, so the caller's walk goes on with the next schema.
  ASSERT_TRUE(schema.is_object()) << where;
  for (const auto& [keyword, value] : schema.items()) {
    EXPECT_TRUE(allowed.contains(keyword)) << where << ": " << keyword;
  }
  // A type may be a single name, which is skipped here, or a pair with "null" last, such as
  // "string" and "null".
  if (const auto type = schema.find("type"); type != schema.end() && type->is_array()) {
    EXPECT_EQ(type->size(), 2u) << where;
    EXPECT_EQ(type->back(), "null") << where;
  }
  // The path grows on the way down: the item schema of updates is reported as
  // "classify_recordings.updates.items", and its take_id as
  // "classify_recordings.updates.items.take_id".
  if (const auto items = schema.find("items"); items != schema.end()) expect_only_catalogue_keywords(*items, where + ".items");
  if (const auto properties = schema.find("properties"); properties != schema.end()) {
    // The keys in here are argument names, not keywords, so they only extend the path and are not
    // looked up in the allowed set.
    for (const auto& [name, property] : properties->items()) expect_only_catalogue_keywords(property, where + "." + name);
  }
}

// Parsing the text and writing it again gives one fixed layout, so any stray space, tab or bare
// line feed in the stored text shows up as a difference.
TEST(ToolCatalogue, TextIsTwoSpaceIndentedWithCrlfLineEndsAndNoEscapes) {
  std::string expected;
  for (const char c : catalogue().dump(2, ' ', false)) {
    // A line feed inside a string value would be dumped as an escape, so each one met here is a
    // line end of the layout.
    if (c == '\n') expected += '\r';
    expected += c;
  }
  // dump() ends without a line break, while the stored text closes with exactly one.
  expected += "\r\n";
  EXPECT_EQ(std::string(TOOLS_JSON), expected);
  // The comparison above cannot catch this, since an escape such as an escaped quote survives
  // parsing and dumping unchanged.
  EXPECT_EQ(TOOLS_JSON.find('\\'), std::string_view::npos);
}

TEST(ToolCatalogue, ListsTheToolsInOrderWithTheirArgumentsAndHints) {
  const OrderedJson tools = catalogue();
  const auto& expected = expected_catalogue();
  ASSERT_TRUE(tools.is_array());
  // Has to stop the test on a mismatch, because the loop indexes both lists with the same i.
  ASSERT_EQ(tools.size(), expected.size());
  // The fixed number catches a tool that was dropped from the catalogue and from the list here
  // alike.
  ASSERT_EQ(expected.size(), 38u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const OrderedJson& tool = tools[i];
    const ExpectedTool& want = expected[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(member_names(tool), (std::vector<std::string>{"name", "description", "inputSchema", "annotations"}));
    EXPECT_EQ(tool["name"], want.name);
    ASSERT_TRUE(tool["description"].is_string());
    EXPECT_FALSE(tool["description"].get<std::string>().empty());

    const OrderedJson& schema = tool["inputSchema"];
    // "required" has to be present even when it is empty, as for launch_app.
    EXPECT_EQ(member_names(schema), (std::vector<std::string>{"type", "properties", "required", "additionalProperties"}));
    EXPECT_EQ(schema["type"], "object");
    EXPECT_EQ(schema["additionalProperties"], false);
    EXPECT_EQ(member_names(schema["properties"]), want.properties);
    EXPECT_EQ(strings_of(schema["required"]), want.required);
    expect_only_catalogue_keywords(schema, want.name);

    const std::string hints = want.hints;
    // Ordered objects compare member by member in sequence, so the order of the hints counts too.
    // "R-I" expects true, false, true, and then false for openWorldHint, which is the same for
    // every tool.
    EXPECT_EQ(tool["annotations"], (OrderedJson{{"readOnlyHint", hints[0] == 'R'},
                                                {"destructiveHint", hints[1] == 'D'},
                                                {"idempotentHint", hints[2] == 'I'},
                                                {"openWorldHint", false}}));
  }
}

TEST(ToolCatalogue, EverySessionIdIsDescribedAsASharedSession) {
  // The loop keeps the temporary catalogue alive until it ends, so the references taken inside
  // stay valid.
  for (const auto& tool : catalogue()) {
    const auto& properties = tool["inputSchema"]["properties"];
    if (!properties.contains("session_id")) continue;
    // The whole schema is compared, so an added limit such as minLength fails here as well as a
    // changed description.
    EXPECT_EQ(properties["session_id"], (OrderedJson{{"type", "string"},
                                                     {"description", "ID of an explicitly shared AI practice session."}}))
        << tool["name"];
  }
}

TEST(ToolCatalogue, UpdateObjectOfClassifyRecordingsIsClosed) {
  const OrderedJson tools = catalogue();
  // Found by its place in the catalogue, where classify_recordings is the seventh tool. The order
  // test guards that place.
  const OrderedJson& update = tools[6]["inputSchema"]["properties"]["updates"]["items"];
  EXPECT_EQ(update["type"], "object");
  EXPECT_EQ(update["additionalProperties"], false);
  EXPECT_EQ(member_names(update["properties"]),
            (std::vector<std::string>{"take_id", "expected_revision", "tags", "tags_mode", "category"}));
  EXPECT_EQ(strings_of(update["required"]), (std::vector<std::string>{"take_id", "expected_revision"}));
  EXPECT_EQ(update["properties"]["category"]["description"],
            "An existing category name, null to clear, or omit to preserve.");
}

TEST(ToolCatalogue, ValidatorTableHoldsEveryToolAndNoLocalName) {
  const auto& table = tool_validators();
  // Together with the lookup of all 38 expected names, this size leaves no room for any further
  // name in the table.
  EXPECT_EQ(table.size(), 38u);
  for (const auto& tool : expected_catalogue()) EXPECT_TRUE(table.contains(tool.name)) << tool.name;
  EXPECT_FALSE(table.contains("rename_category"));
  for (const auto& [name, validator] : table) EXPECT_FALSE(name.starts_with("local_")) << name;
}

}  // namespace
}  // namespace tonwick
