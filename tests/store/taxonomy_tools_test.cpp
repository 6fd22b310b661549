/*
 * Checks the taxonomy tools, which read, colour and rename categories and tags, and the tools that
 * list and select recording presets. Each test starts from the same small library and calls a tool
 * by name through the fixture's answer or error, then compares the reply with the library in the
 * store. The last argument of those calls tells the user interface (true) from the assistant
 * (false). A taxonomy change must carry the current revision and gives the library a new one, so
 * the tests read the revision again before each further change.
 */
#include "test_support/tool_fixture.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

class TaxonomyTools : public ToolTest {
 protected:
  // Each entry stands for one way a name can be seen or hidden: t1 is in a shared session, t2 in
  // an unshared one, t3 is in the trash, and t4 has no category and a tags member that is no list.
  // "Unused" and "lonely" have colours but no take. The 3 among the tags of t1 must be skipped, as
  // it is not a string.
  void SetUp() override {
    ToolTest::SetUp();
    auto& db = store().db;
    db.categories = {{"Drill", "blue"}, {"Read", "mint"}, {"Unused", "pink"}};
    db.tag_colors = {{"calm", "violet"}, {"lonely", "orange"}};
    db.sessions = {Json{{"id", "s1"}, {"shared", true}, {"recording_category", "Drill"}},
                   Json{{"id", "hidden"}, {"shared", false}, {"recording_category", "Read"}}};
    db.recordings = {
        Json{{"id", "t1"}, {"session_id", "s1"}, {"category", "Drill"}, {"tags", Json{"calm", "fast", 3}},
             {"metadata_revision", "m1"}},
        Json{{"id", "t2"}, {"session_id", "hidden"}, {"category", "Read"}, {"tags", Json{"slow"}},
             {"metadata_revision", "m2"}},
        Json{{"id", "t3"}, {"session_id", "s1"}, {"category", "Drill"}, {"tags", Json{"binned"}},
             {"deleted_at", 5}, {"metadata_revision", "m3"}},
        Json{{"id", "t4"}, {"session_id", "s1"}, {"category", nullptr}, {"tags", "not a list"}},
    };
    // A preset holds a category too, so that the rename test can see whether presets are reached.
    db.presets[1]["category"] = "Drill";
  }

  // Read afresh at each use: a revision kept from before a change would be refused as a conflict.
  std::string revision() { return store().db.taxonomy_revision; }

  // Keeps the order of the entries, so comparing the result also checks how the tool sorts them.
  static std::vector<std::string> names(const Json& entries) {
    std::vector<std::string> result;
    for (const Json& entry : entries) result.push_back(entry["name"]);
    return result;
  }
};

using Names = std::vector<std::string>;

TEST_F(TaxonomyTools, TheUserInterfaceSeesTheWholeTaxonomy) {
  const Json taxonomy = answer("get_taxonomy", Json::object(), true);
  EXPECT_EQ(taxonomy["complete"], true);
  EXPECT_EQ(taxonomy["revision"], revision());
  EXPECT_EQ(taxonomy["categories"][0], (Json{{"name", "Drill"}, {"color", "blue"}}));
  EXPECT_EQ(names(taxonomy["categories"]), (Names{"Drill", "Read", "Unused"}));
  // Tags come from two sources, takes and stored colours: "fast" and "slow" are only on takes,
  // "lonely" only has a colour. "binned" is missing because its one take is in the trash.
  EXPECT_EQ(names(taxonomy["tags"]), (Names{"calm", "fast", "lonely", "slow"}));
  // A tag without a stored colour is reported as graphite, but nothing is stored for it.
  EXPECT_EQ(taxonomy["tags"][1], (Json{{"name", "fast"}, {"color", "graphite"}}));
  EXPECT_EQ(taxonomy["tags"][2], (Json{{"name", "lonely"}, {"color", "orange"}}));
  EXPECT_EQ(taxonomy["colors"], (Json{"graphite", "blue", "mint", "violet", "orange", "pink"}));
}

TEST_F(TaxonomyTools, TheAssistantSeesWhatItsTakesUseUnlessAllowedMore) {
  Json taxonomy = answer("get_taxonomy", Json::object(), false);
  EXPECT_EQ(taxonomy["complete"], false);
  // Only t1 counts here: t2 is in an unshared session, t3 is deleted and t4 names nothing.
  EXPECT_EQ(names(taxonomy["categories"]), (Names{"Drill"}));
  EXPECT_EQ(names(taxonomy["tags"]), (Names{"calm", "fast"}));

  // The library permission opens the takes of unshared sessions, so "Read" and "slow" from t2
  // join. Names that no take uses stay hidden.
  store().db.permissions.library = true;
  taxonomy = answer("get_taxonomy", Json::object(), false);
  EXPECT_EQ(names(taxonomy["categories"]), (Names{"Drill", "Read"}));
  EXPECT_EQ(names(taxonomy["tags"]), (Names{"calm", "fast", "slow"}));

  store().db.permissions.library = false;
  // Reading the taxonomy adds the names that have a colour, but not the tags of hidden takes:
  // "lonely" appears, while "slow" does not, although the reply calls itself complete.
  store().db.permissions.taxonomy_read = true;
  taxonomy = answer("get_taxonomy", Json::object(), false);
  EXPECT_EQ(taxonomy["complete"], true);
  EXPECT_EQ(names(taxonomy["categories"]), (Names{"Drill", "Read", "Unused"}));
  EXPECT_EQ(names(taxonomy["tags"]), (Names{"calm", "fast", "lonely"}));
}

TEST_F(TaxonomyTools, UpsertCategoryKeepsOrDefaultsTheColour) {
  // Leaves the colour out when given null. The name is stored with its spaces, unlike in a rename,
  // so the lookup at the end must use " New " exactly and throws if the tool trimmed it.
  const auto upsert = [&](Json color) {
    Json arguments{{"expected_revision", revision()}, {"name", " New "}};
    if (!color.is_null()) arguments["color"] = std::move(color);
    const std::string before = revision();
    const Json answered = answer("upsert_category", arguments);
    EXPECT_EQ(answered, (Json{{"revision", revision()}}));
    EXPECT_NE(revision(), before);
    return store().db.categories.at(" New ");
  };
  // The order matters, as each call starts from the colour the last one left: the new category
  // gets graphite, then blue is set, and a call without a colour keeps blue.
  EXPECT_EQ(upsert(nullptr), "graphite");
  EXPECT_EQ(upsert("blue"), "blue");
  EXPECT_EQ(upsert(nullptr), "blue");
  EXPECT_EQ(upsert(""), "blue");
}

TEST_F(TaxonomyTools, ChangesNeedTheSwitchTheRevisionAndAName) {
  for (const char* tool : {"upsert_category", "set_tag_color"}) {
    // Built inside the loop, because the call that succeeds for the first tool renews the
    // revision. The refused calls leave it as it was, so it still fits when the permission is
    // given.
    const Json valid{{"expected_revision", revision()}, {"name", "x"}, {"color", "mint"}};
    EXPECT_EQ(error(tool, valid, false), "taxonomy_management_denied") << tool;
    EXPECT_EQ(error(tool, Json{{"name", "x"}}), "revision_conflict") << tool;
    // The revision is compared exactly: one added space is enough for a conflict.
    EXPECT_EQ(error(tool, Json{{"expected_revision", revision() + " "}, {"name", "x"}}), "revision_conflict");
    EXPECT_EQ(error(tool, Json{{"expected_revision", revision()}, {"name", "\t"}}), "missing_name") << tool;
    store().db.permissions.taxonomy_manage = true;
    EXPECT_EQ(error(tool, valid, false), "ok") << tool;
    // The same arguments fail the second time, since the first call used up their revision.
    EXPECT_EQ(error(tool, valid, false), "revision_conflict") << tool;
    store().db.permissions.taxonomy_manage = false;
  }
  EXPECT_EQ(store().db.tag_colors.at("x"), "mint");
}

TEST_F(TaxonomyTools, SetTagColorNeedsNoTakeWithTheTag) {
  answer("set_tag_color", Json{{"expected_revision", revision()}, {"name", "fresh"}});
  EXPECT_EQ(store().db.tag_colors.at("fresh"), "graphite");
  // A tag that already has a colour keeps it when none is given.
  answer("set_tag_color", Json{{"expected_revision", revision()}, {"name", "calm"}});
  EXPECT_EQ(store().db.tag_colors.at("calm"), "violet");
}

TEST_F(TaxonomyTools, RenameCategoryEverywhere) {
  const Json answered =
      answer("rename_category", Json{{"expected_revision", revision()}, {"name", "Drill"}, {"new_name", " Practice "}});
  // The new name is trimmed before it is stored, and the reply gives the trimmed form.
  EXPECT_EQ(answered, (Json{{"revision", revision()}, {"name", "Practice"}}));
  const auto& db = store().db;
  // The colour moves with the name, and the old name is gone.
  const std::map<std::string, std::string> renamed{{"Practice", "blue"}, {"Read", "mint"}, {"Unused", "pink"}};
  EXPECT_EQ(db.categories, renamed);
  EXPECT_EQ(db.recordings[0]["category"], "Practice");
  // Only takes whose category changed get a new metadata revision; t2 keeps "m2".
  EXPECT_NE(db.recordings[0]["metadata_revision"], "m1");
  EXPECT_EQ(db.recordings[1]["metadata_revision"], "m2");
  EXPECT_EQ(db.recordings[2]["category"], "Practice");  // in the trash too
  EXPECT_NE(db.recordings[2]["metadata_revision"], "m3");
  EXPECT_EQ(db.sessions[0]["recording_category"], "Practice");
  EXPECT_EQ(db.sessions[1]["recording_category"], "Read");
  EXPECT_EQ(db.presets[1]["category"], "Practice");
  EXPECT_EQ(db.tag_colors.size(), 2u);

  // Renaming to its own name passes and renews the revisions.
  answer("rename_category", Json{{"expected_revision", revision()}, {"name", "Read"}, {"new_name", "Read "}});
  // "Read " is trimmed to "Read", which must not count as a clash with itself.
  EXPECT_EQ(db.categories.at("Read"), "mint");
  EXPECT_NE(db.recordings[1]["metadata_revision"], "m2");
}

TEST_F(TaxonomyTools, RenameCategoryErrors) {
  // The first character takes three bytes in UTF-8, so this name has 24 characters in 26 bytes. It
  // is accepted at the end and refused with one more "x": the limit is 24 characters, not bytes.
  const std::string name24 = "\xED\x95\x9C" + std::string(23, 'x');
  const auto rename = [&](Json name, Json new_name) {
    Json arguments{{"expected_revision", revision()}};
    if (!name.is_null()) arguments["name"] = std::move(name);
    if (!new_name.is_null()) arguments["new_name"] = std::move(new_name);
    return arguments;
  };
  // All revisions are read before the loop. They stay valid through it because a refused call
  // changes nothing, which the loop checks too.
  const std::pair<Json, const char*> cases[] = {
      {Json{{"name", "Drill"}, {"new_name", "X"}}, "revision_conflict"},
      {rename(nullptr, "X"), "missing_name"},
      {rename("Drill", " "), "missing_new_name"},
      {rename("Drill", 7), "missing_new_name"},
      {rename("Drill", name24 + "x"), "invalid_category"},
      {rename("Drill", "Read"), "category_exists"},
      {rename("drill", "Other"), "category_not_found"},
  };
  const Json before = store().db.to_value();
  for (const auto& [arguments, expected] : cases) {
    EXPECT_EQ(error("rename_category", arguments), expected) << arguments;
    EXPECT_TRUE(json_strict_equal(store().db.to_value(), before)) << arguments;
  }
  // This permission lets the assistant change colours, but renaming stays with the user interface.
  store().db.permissions.taxonomy_manage = true;
  EXPECT_EQ(error("rename_category", rename("Drill", "Other"), false), "taxonomy_management_denied");
  EXPECT_EQ(error("rename_category", rename("Drill", name24)), "ok");
}

TEST_F(TaxonomyTools, Presets) {
  store().db.selected_preset = 2;
  const Json listed = answer("list_recording_presets", Json::object(), false);
  EXPECT_EQ(listed["selected_slot"], 2);
  EXPECT_EQ(listed["presets"], Json(store().db.presets));

  EXPECT_EQ(answer("select_recording_preset", Json{{"preset_slot", 3}}), (Json{{"selected_slot", 3}}));
  // Slots count from 1 to 3; a refused number leaves the earlier choice standing.
  for (const Json& bad : {Json(0), Json(4)}) {
    EXPECT_EQ(error("select_recording_preset", Json{{"preset_slot", bad}}), "invalid_preset");
    EXPECT_EQ(store().db.selected_preset, 3u);
  }
  EXPECT_EQ(answer("select_recording_preset", Json{{"preset_slot", nullptr}}), (Json{{"selected_slot", nullptr}}));
  // Selects a slot again first, so that the next call shows that a missing slot clears the choice
  // just as null does.
  store().db.selected_preset = 1;
  EXPECT_EQ(answer("select_recording_preset", Json::object()), (Json{{"selected_slot", nullptr}}));
  EXPECT_EQ(answer("list_recording_presets", Json::object())["selected_slot"], nullptr);
}

}  // namespace
}  // namespace tonwick
