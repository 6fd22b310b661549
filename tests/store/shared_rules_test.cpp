/*
 * Checks the rules that the store's tools have in common, at two levels. The ToolDispatch tests
 * call tools by name through the fixture, to see which names are known and that malformed records
 * or arguments do not throw. The ToolRules tests call the rule functions directly with small JSON
 * values or a default Database and need no store. Most are tables of inputs and expected texts,
 * with outcome() turning a rule's result into "ok" or its error so that one column can hold both.
 */
#include "store/tool_rules.h"

#include "test_support/tool_fixture.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

std::string outcome(const RuleResult& result) { return result ? "ok" : result.error(); }

// Each item equals its own index, so the first item of a page shows which offset was really used.
Json items(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back(i);
  return list;
}

class ToolDispatch : public ToolTest {};

TEST_F(ToolDispatch, NamesOutsideTheTableAreUnknownAsPassed) {
  // Names are matched exactly: a capital letter or a trailing space makes a name unknown. The
  // error repeats the name untouched, so the empty name gives "unknown_tool: " with nothing after
  // it.
  for (const char* name : {"Get_status", "list_recordings ", "play_take", "local_share", ""}) {
    EXPECT_EQ(error(name, Json::object()), "unknown_tool: " + std::string(name));
  }
}

// The next test covers a tool only if its name is listed here, so a new tool has to be added by
// hand. A name that the dispatcher does not know fails there.
constexpr const char* kStoreToolNames[] = {
    "get_status",       "get_transcription",     "start_transcription",  "create_session",
    "start_practice",   "prepare_recording",     "resume_session",       "update_session",
    "end_session",      "get_session",           "list_sessions",        "list_takes",
    "get_summary",      "get_practice_events",   "wait_for_practice_event", "list_recordings",
    "get_recording",    "classify_recordings",   "compare_takes",        "close_comparison",
    "list_memos",       "get_memo",              "create_memo",          "update_memo",
    "select_memo",      "get_taxonomy",          "upsert_category",      "set_tag_color",
    "rename_category",  "list_recording_presets", "select_recording_preset", "save_note",
    "get_take_feedback", "update_take_reflection", "update_ai_suggestion"};

// Hand-edited records of every wrong shape, and arguments that are not an object,
// must give answers or error texts, never an exception.
TEST_F(ToolDispatch, EveryToolSurvivesMalformedRecordsAndArguments) {
  // Each list starts with an entry that is not even an object, which a search by id has to step
  // over. The sessions, recordings and memos then hold a record with a usable id and wrong types
  // elsewhere, so a lookup succeeds and the tool goes on to read the bad members.
  auto& db = store().db;
  db.sessions = {Json("x"), Json{{"id", "s"},
                                 {"shared", true},
                                 {"notes", "x"},
                                 {"events", 5},
                                 {"sequence", -3},
                                 {"status", 7},
                                 {"recording_tags", "x"}}};
  db.recordings = {Json(5), Json{{"id", "t"},
                                 {"session_id", "s"},
                                 {"tags", "x"},
                                 {"category", 3},
                                 {"title", 7},
                                 {"reflection", 9},
                                 {"reflection_revision", 1},
                                 {"metadata_revision", Json::array()},
                                 {"duration_ms", -1}}};
  db.memos = {Json(nullptr), Json{{"id", "m"}, {"title", 5}, {"revision", false}}};
  db.presets = {Json("p")};
  // One set of arguments serves all the tools: the ids match the records above, and the required
  // texts are filled in so that calls get past the checks for missing arguments. The take ids hold
  // a duplicate, and the updates hold an entry that is not an object.
  const Json arguments{{"session_id", "s"},
                       {"take_id", "t"},
                       {"memo_id", "m"},
                       {"note_id", "n"},
                       {"take_ids", Json{"t", "t"}},
                       {"updates", Json{Json{{"take_id", "t"}, {"expected_revision", "r"}}, Json(3)}},
                       {"expected_revision", "r"},
                       {"name", "n"},
                       {"new_name", "m"},
                       {"text", "x"},
                       {"kind", "suggestion"},
                       {"title", "t"},
                       {"script", "s"},
                       {"goal", "g"}};
  for (const char* name : kStoreToolNames) {
    // The store is not reset between calls, so later tools also meet whatever the earlier ones
    // changed.
    for (const Json& args : {arguments, Json(nullptr), Json::array({1}), Json("text")}) {
      EXPECT_NO_THROW({
        const auto result = call(name, args);
        if (!result) {
          // An error is a fine result here, but an unknown name would mean that the tool was never
          // reached.
          EXPECT_FALSE(result.error().starts_with("unknown_tool")) << name;
        }
      }) << name << " " << args;
    }
  }
}

TEST(ToolRules, PageItems) {
  struct Case {
    Json offset;
    int first;
    int length;
    int next_offset;
    bool has_more;
  };
  // A page holds up to 50 items. From 100, the 20 items left give next_offset 120 and no more
  // pages. An offset at or past the end gives an empty page whose next_offset is the total, so 200
  // also gives 120. Negative, fractional and text offsets are treated as 0.
  const Case cases[] = {
      {Json(), 0, 50, 50, true},       {Json(-1), 0, 50, 50, true},  {Json(2.5), 0, 50, 50, true},
      {Json("10"), 0, 50, 50, true},   {Json(50), 50, 50, 100, true}, {Json(100), 100, 20, 120, false},
      {Json(120), 0, 0, 120, false},   {Json(200), 0, 0, 120, false},
  };
  const Json list = items(120);
  for (const Case& c : cases) {
    Json arguments = Json::object();
    // A null in the table stands for leaving the argument out.
    if (!c.offset.is_null()) arguments["offset"] = c.offset;
    const Json page = page_items(list.get_ref<const Json::array_t&>(), arguments, "memos");
    ASSERT_EQ(page["memos"].size(), static_cast<std::size_t>(c.length)) << c.offset;
    // An empty page has no first item, and reading index 0 of an empty constant array is
    // undefined.
    if (c.length > 0) {
      EXPECT_EQ(page["memos"][0], c.first) << c.offset;
    }
    EXPECT_EQ(page["total"], 120);
    EXPECT_EQ(page["next_offset"], c.next_offset) << c.offset;
    EXPECT_EQ(page["has_more"], c.has_more) << c.offset;
  }
  EXPECT_EQ(page_items({}, Json::object(), "memos"),
            (Json{{"memos", Json::array()}, {"total", 0}, {"next_offset", 0}, {"has_more", false}}));
}

TEST(ToolRules, TagLists) {
  const std::string tag25(25, 'x');
  // Twelve tags of 25 characters reach both limits at once. The thirteenth tag below is short and
  // valid by itself, so only the count can be the reason for refusing that list.
  Json twelve = Json::array();
  for (int i = 0; i < 12; ++i) twelve.push_back(tag25);
  Json thirteen = twelve;
  thirteen.push_back("t");
  // Length is counted in code points, not bytes: the non-ASCII sample takes 3 + 24 = 27 bytes but
  // has 25 code points and passes. Repeated tags and outer spaces are accepted, while a single
  // blank or non-text tag refuses the whole list.
  const std::pair<Json, const char*> cases[] = {
      {Json::array(), "ok"},
      {twelve, "ok"},
      {Json{" padded ", "padded"}, "ok"},
      {Json{"\xED\x95\x9C" + std::string(24, 'x')}, "ok"},  // 25 code points
      {Json{"a", "a"}, "ok"},
      {thirteen, "invalid_tags"},
      {Json{std::string(26, 'x')}, "invalid_tags"},
      {Json{"   "}, "invalid_tags"},
      {Json{"a", 1}, "invalid_tags"},
      {Json(nullptr), "invalid_tags"},
      {Json("a"), "invalid_tags"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(outcome(validate_tag_list(value)), expected) << value;
}

TEST(ToolRules, CategoryValues) {
  Database db = Database::defaults();
  db.categories = {{"Drill", "blue"}};
  // Null means no category and is fine. Text has to match a stored name exactly, so "drill" is not
  // found, and any other type is invalid rather than not found.
  const std::pair<Json, const char*> cases[] = {
      {Json(nullptr), "ok"},        {Json("Drill"), "ok"},
      {Json(""), "category_not_found"}, {Json("drill"), "category_not_found"},
      {Json(5), "invalid_category"}, {Json::array({"Drill"}), "invalid_category"},
  };
  for (const auto& [value, expected] : cases) {
    EXPECT_EQ(outcome(validate_category_value(db, value)), expected) << value;
  }
}

TEST(ToolRules, PresetSlots) {
  Database db = Database::defaults();
  // Only whole numbers from 1 to 3 are slots. 2.0 is refused because it is stored as a
  // floating-point number, even though its value is whole.
  for (const Json& bad : {Json(0), Json(4), Json(-1), Json(2.0), Json("2"), Json(true)}) {
    // Set again for each bad value, to show that a refused slot leaves the earlier choice alone.
    db.selected_preset = 1;
    EXPECT_EQ(outcome(set_selected_preset(db, bad)), "invalid_preset") << bad;
    EXPECT_EQ(db.selected_preset, 1u);
  }
  EXPECT_EQ(outcome(set_selected_preset(db, Json(3))), "ok");
  EXPECT_EQ(db.selected_preset, 3u);
  EXPECT_EQ(outcome(set_selected_preset(db, Json(nullptr))), "ok");
  EXPECT_FALSE(db.selected_preset);
}

TEST(ToolRules, ExpectedRevision) {
  const Json memo{{"revision", "Abc"}};
  // An absent, blank or non-text revision is reported as missing before anything is compared. The
  // comparison is exact, so "abc" conflicts with "Abc".
  const std::pair<Json, const char*> cases[] = {
      {Json::object(), "missing_expected_revision"},
      {Json{{"expected_revision", "  "}}, "missing_expected_revision"},
      {Json{{"expected_revision", 7}}, "missing_expected_revision"},
      {Json{{"expected_revision", "abc"}}, "revision_conflict"},
      {Json{{"expected_revision", "Abc"}}, "ok"},
  };
  for (const auto& [arguments, expected] : cases) {
    EXPECT_EQ(outcome(check_expected_revision(memo, "revision", arguments)), expected) << arguments;
  }
  // A record without a text revision compares as "".
  EXPECT_EQ(outcome(check_expected_revision(Json{{"revision", 1}}, "revision", Json{{"expected_revision", "1"}})),
            "revision_conflict");
}

TEST(ToolRules, PublicViews) {
  const Json take{{"id", "t"},         {"waveform", Json::array()}, {"reflection", "r"},
                  {"reflection_revision", "x"}, {"deleted_at", nullptr}, {"reference_id", "ref"}};
  // The view drops the waveform, the reflection with its revision, and the trash mark, but keeps
  // reference_id along with the id.
  EXPECT_EQ(recording_public_view(take), (Json{{"id", "t"}, {"reference_id", "ref"}}));
  const Json session{{"id", "s"}, {"events", Json::array()}, {"notes", Json::array({1})}};
  // Only the events go; the notes stay in the session's view.
  EXPECT_EQ(session_public_view(session), (Json{{"id", "s"}, {"notes", Json::array({1})}}));
  // A record that is not an object is passed through unchanged, which matters for hand-edited
  // libraries.
  EXPECT_EQ(recording_public_view(Json("not a take")), Json("not a take"));
}

TEST(ToolRules, RemoveEntryByNoteId) {
  Json::array_t notes = {Json{{"id", "a"}, {"kind", "suggestion"}}, Json{{"id", "b"}},
                         Json{{"id", "a"}, {"kind", "reflection"}}, Json{{"kind", "no id"}}};
  // Both notes with id "a" are removed whatever their kind, and the others keep their order.
  remove_entry_by_note_id(notes, Json{{"note_id", "a"}});
  EXPECT_EQ(notes, (Json::array_t{Json{{"id", "b"}}, Json{{"kind", "no id"}}}));
  remove_entry_by_note_id(notes, Json::object());  // a missing id matches notes without one
  EXPECT_EQ(notes, (Json::array_t{Json{{"id", "b"}}}));
}

}  // namespace
}  // namespace tonwick
