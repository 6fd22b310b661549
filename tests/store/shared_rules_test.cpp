#include "store/tool_rules.h"

#include "test_support/tool_fixture.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

std::string outcome(const RuleResult& result) { return result ? "ok" : result.error(); }

Json items(int count) {
  Json list = Json::array();
  for (int i = 0; i < count; ++i) list.push_back(i);
  return list;
}

class ToolDispatch : public ToolTest {};

TEST_F(ToolDispatch, NamesOutsideTheTableAreUnknownAsPassed) {
  for (const char* name : {"Get_status", "list_recordings ", "play_take", "local_share", ""}) {
    EXPECT_EQ(error(name, Json::object()), "unknown_tool: " + std::string(name));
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
  const Case cases[] = {
      {Json(), 0, 50, 50, true},       {Json(-1), 0, 50, 50, true},  {Json(2.5), 0, 50, 50, true},
      {Json("10"), 0, 50, 50, true},   {Json(50), 50, 50, 100, true}, {Json(100), 100, 20, 120, false},
      {Json(120), 0, 0, 120, false},   {Json(200), 0, 0, 120, false},
  };
  const Json list = items(120);
  for (const Case& c : cases) {
    Json arguments = Json::object();
    if (!c.offset.is_null()) arguments["offset"] = c.offset;
    const Json page = page_items(list.get_ref<const Json::array_t&>(), arguments, "memos");
    ASSERT_EQ(page["memos"].size(), static_cast<std::size_t>(c.length)) << c.offset;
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
  Json twelve = Json::array();
  for (int i = 0; i < 12; ++i) twelve.push_back(tag25);
  Json thirteen = twelve;
  thirteen.push_back("t");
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
  for (const Json& bad : {Json(0), Json(4), Json(-1), Json(2.0), Json("2"), Json(true)}) {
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
  EXPECT_EQ(recording_public_view(take), (Json{{"id", "t"}, {"reference_id", "ref"}}));
  const Json session{{"id", "s"}, {"events", Json::array()}, {"notes", Json::array({1})}};
  EXPECT_EQ(session_public_view(session), (Json{{"id", "s"}, {"notes", Json::array({1})}}));
  EXPECT_EQ(recording_public_view(Json("not a take")), Json("not a take"));
}

TEST(ToolRules, RemoveEntryByNoteId) {
  Json::array_t notes = {Json{{"id", "a"}, {"kind", "suggestion"}}, Json{{"id", "b"}},
                         Json{{"id", "a"}, {"kind", "reflection"}}, Json{{"kind", "no id"}}};
  remove_entry_by_note_id(notes, Json{{"note_id", "a"}});
  EXPECT_EQ(notes, (Json::array_t{Json{{"id", "b"}}, Json{{"kind", "no id"}}}));
  remove_entry_by_note_id(notes, Json::object());  // a missing id matches notes without one
  EXPECT_EQ(notes, (Json::array_t{Json{{"id", "b"}}}));
}

}  // namespace
}  // namespace tonwick
