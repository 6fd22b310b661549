/*
 * Tests listing, reading, classifying and comparing takes, as a local caller and as the assistant,
 * which the last argument of answer and error selects. SetUp builds five takes over shared and
 * unshared sessions, and the tests compare tool answers with the records, the comparison fields of
 * the store and, for the dry run, the saved file. Classifying needs each take's current
 * metadata_revision and renews it on success, so the starting value made by add_take works for one
 * real change.
 */
#include "util/atomic_file.h"

#include "test_support/tool_fixture.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

class RecordingTools : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    auto& db = store().db;
    db.categories = {{"Drill", "blue"}, {"Read", "mint"}};
    db.sessions = {Json{{"id", "s1"}, {"shared", true}}, Json{{"id", "s2"}, {"shared", true}},
                   Json{{"id", "hidden"}, {"shared", false}}};
    // Together the takes cover the cases needed: t2 has an empty title and no category, t4 sits in
    // an unshared session and t5 is deleted. take(index) follows this order, from t1 at 0 to t5 at
    // 4.
    add_take("t1", "s1", "Morning \"Vowels\"", "Drill", Json{"a", "b"});
    add_take("t2", "s1", "", nullptr, Json::array());
    add_take("t3", "s2", "Evening", "Read", Json{"Calm"});
    add_take("t4", "hidden", "Private", nullptr, Json::array());
    add_take("t5", "s1", "Trashed", nullptr, Json::array());
    db.recordings.back()["deleted_at"] = 99;
  }

  // The metadata_revision is "rev-" plus the id, the value that update() fills in by default.
  void add_take(const std::string& id, const std::string& session, const std::string& title, Json category,
                Json tags) {
    store().db.recordings.push_back(Json{{"id", id},
                                         {"session_id", session},
                                         {"title", title},
                                         {"category", std::move(category)},
                                         {"tags", std::move(tags)},
                                         {"waveform", Json{0.5}},
                                         {"reflection", "r"},
                                         {"reflection_revision", "rr"},
                                         {"deleted_at", nullptr},
                                         {"metadata_revision", "rev-" + id}});
  }

  Json& take(std::size_t index) { return store().db.recordings.at(index); }

  // Keeps the order of the answer, so comparing the result checks order as well as membership.
  std::vector<std::string> listed_ids(const Json& arguments, bool local = true) {
    std::vector<std::string> ids;
    const Json page = answer("list_recordings", arguments, local);
    for (const Json& item : page["recordings"]) ids.push_back(item["id"]);
    return ids;
  }

  // Builds one entry for the updates list. The default expected_revision fits a take as SetUp left
  // it and goes stale after the first successful classify; a caller can pass its own to try a bad
  // one.
  static Json update(const std::string& take_id, Json members = Json::object()) {
    members["take_id"] = take_id;
    if (!members.contains("expected_revision")) members["expected_revision"] = "rev-" + take_id;
    return members;
  }
};

using Ids = std::vector<std::string>;

TEST_F(RecordingTools, ListRecordingsMatchesTheCompactJsonOfTitleCategoryAndTags) {
  EXPECT_EQ(listed_ids(Json::object()), (Ids{"t1", "t2", "t3", "t4"}));
  EXPECT_EQ(listed_ids(Json{{"query", "VOWELS"}}), (Ids{"t1"}));
  // The searched text is JSON, so a null category matches the word null, here in t2 and t4.
  EXPECT_EQ(listed_ids(Json{{"query", "null"}}), (Ids{"t2", "t4"}));
  // A lone quote matches every listed take, because JSON strings are quoted, even the empty title
  // of t2. A quote inside a title has to be searched with its backslash, as in the next line.
  EXPECT_EQ(listed_ids(Json{{"query", "\""}}), (Ids{"t1", "t2", "t3", "t4"}));
  EXPECT_EQ(listed_ids(Json{{"query", "\\\"vowels\\\""}}), (Ids{"t1"}));
  // This matches because the tags are written without a space after the comma.
  EXPECT_EQ(listed_ids(Json{{"query", "[\"a\",\"b\"]"}}), (Ids{"t1"}));
  EXPECT_EQ(listed_ids(Json{{"query", "calm"}}), (Ids{"t3"}));
  EXPECT_EQ(listed_ids(Json{{"query", " trashed"}}), Ids{});
  // A query that is not a string is ignored rather than refused.
  EXPECT_EQ(listed_ids(Json{{"query", 5}}), (Ids{"t1", "t2", "t3", "t4"}));

  const Json first = answer("list_recordings", Json::object())["recordings"][0];
  EXPECT_FALSE(first.contains("waveform"));
  EXPECT_FALSE(first.contains("reflection"));
}

TEST_F(RecordingTools, ListRecordingsPages) {
  // 60 takes join the 4 that are not deleted. That makes 64, so offset 50 leaves 14.
  for (int i = 0; i < 60; ++i) add_take("extra" + std::to_string(i), "s1", "x", nullptr, Json::array());
  const Json page = answer("list_recordings", Json{{"offset", 50}});
  EXPECT_EQ(page["recordings"].size(), 14u);
  EXPECT_EQ(page["total"], 64);
  EXPECT_EQ(page["has_more"], false);
}

TEST_F(RecordingTools, TheAssistantListsTheLibraryOnlyWithItsSwitch) {
  EXPECT_EQ(error("list_recordings", Json::object(), false), "library_access_denied");
  store().db.permissions.library = true;
  // The switch opens unshared sessions too: the four takes include t4.
  EXPECT_EQ(listed_ids(Json::object(), false).size(), 4u);
}

TEST_F(RecordingTools, GetRecording) {
  // The assistant may read t3 because s2 is shared, while t4 needs local access. The deleted t5 is
  // not found even locally.
  EXPECT_EQ(answer("get_recording", Json{{"take_id", "t3"}}, false)["title"], "Evening");
  EXPECT_FALSE(answer("get_recording", Json{{"take_id", "t3"}}, false).contains("deleted_at"));
  EXPECT_EQ(error("get_recording", Json{{"take_id", "t4"}}, false), "recording_access_denied");
  EXPECT_EQ(error("get_recording", Json{{"take_id", "t4"}}, true), "ok");
  EXPECT_EQ(error("get_recording", Json{{"take_id", "t5"}}, true), "recording_not_found");
  EXPECT_EQ(error("get_recording", Json{{"take_id", " "}}), "missing_take_id");
}

TEST_F(RecordingTools, ClassifyMergesTagsByMode) {
  // One row holds the tags_mode to send, null for none, and the tags expected once b, c, c are
  // applied to a, b.
  struct Case {
    Json mode;
    Json tags;
  };
  // Adding skips tags already present and repeats, giving a, b, c; an absent or unknown mode adds
  // as well. Replacing stores the list as sent, with c twice. Removing takes b away and ignores c,
  // which the take does not have.
  const Case cases[] = {
      {Json(), Json{"a", "b", "c"}},
      {Json("add"), Json{"a", "b", "c"}},
      {Json("other"), Json{"a", "b", "c"}},
      {Json("replace"), Json{"b", "c", "c"}},
      {Json("remove"), Json{"a"}},
  };
  for (const Case& c : cases) {
    // The round before changed the tags and renewed the revision. Without this reset the next call
    // would conflict.
    take(0)["tags"] = Json{"a", "b"};
    take(0)["metadata_revision"] = "rev-t1";
    Json members{{"tags", Json{"b", "c", "c"}}};
    if (!c.mode.is_null()) members["tags_mode"] = c.mode;
    const Json answered = answer("classify_recordings", Json{{"updates", Json{update("t1", members)}}});
    EXPECT_EQ(take(0)["tags"], c.tags) << c.mode;
    EXPECT_EQ(answered["recordings"][0]["tags"], c.tags);
  }
}

TEST_F(RecordingTools, ClassifySetsCategoryAndRenewsTheRevision) {
  // A null category is a value to store: it clears "Drill" from t1.
  const Json answered = answer(
      "classify_recordings",
      Json{{"updates", Json{update("t1", Json{{"category", nullptr}}), update("t3", Json{{"category", "Drill"}})}}});
  ASSERT_EQ(answered["recordings"].size(), 2u);
  EXPECT_FALSE(answered.contains("dry_run"));
  EXPECT_TRUE(take(0)["category"].is_null());
  EXPECT_EQ(take(2)["category"], "Drill");
  // Answers follow the order of the updates, so entry 1 is t3, and they carry the renewed revision
  // for a next call.
  EXPECT_EQ(answered["recordings"][1]["metadata_revision"], take(2)["metadata_revision"]);
  EXPECT_FALSE(answered["recordings"][1].contains("waveform"));

  // An update with nothing to change still renews the revision.
  const Json before = take(1);
  answer("classify_recordings", Json{{"updates", Json{update("t2")}}});
  EXPECT_NE(take(1)["metadata_revision"], before["metadata_revision"]);
  EXPECT_EQ(take(1)["tags"], before["tags"]);
  // The helper sends rev-t2 again, which the call above has already spent.
  EXPECT_EQ(error("classify_recordings", Json{{"updates", Json{update("t2")}}}), "revision_conflict");
}

TEST_F(RecordingTools, ClassifyFailsWholeOnAnyBadUpdate) {
  // Take t3 gets twelve tags directly, so that adding one new tag makes 13, which is refused.
  Json twelve = Json::array();
  for (int i = 0; i < 12; ++i) twelve.push_back("tag" + std::to_string(i));
  take(2)["tags"] = twelve;
  // A valid update comes first, so that a failure in the second shows that the first was not kept
  // either.
  const Json good = update("t1", Json{{"category", "Read"}});
  // The ids of the whole list are checked before takes are looked up: a repeated unknown id
  // reports the duplicate, and an unknown id followed by a malformed one reports missing_take_id,
  // not recording_not_found. Revisions and category names are compared with case.
  const std::pair<Json, const char*> cases[] = {
      {Json{{"updates", Json::object()}}, "invalid_updates"},
      {Json::object(), "invalid_updates"},
      {Json{{"updates", Json{good, Json{{"expected_revision", "x"}}}}}, "missing_take_id"},
      {Json{{"updates", Json{update("missing"), update("missing")}}}, "duplicate_take_id"},
      {Json{{"updates", Json{update("missing"), Json{{"take_id", 1}}}}}, "missing_take_id"},
      {Json{{"updates", Json{good, update("t5")}}}, "recording_not_found"},
      {Json{{"updates", Json{good, update("t2", Json{{"expected_revision", " "}})}}}, "missing_expected_revision"},
      {Json{{"updates", Json{good, update("t2", Json{{"expected_revision", "REV-t2"}})}}}, "revision_conflict"},
      {Json{{"updates", Json{good, update("t2", Json{{"category", "drill"}})}}}, "category_not_found"},
      {Json{{"updates", Json{good, update("t2", Json{{"category", 1}})}}}, "invalid_category"},
      {Json{{"updates", Json{good, update("t2", Json{{"tags", "a"}})}}}, "invalid_tags"},
      {Json{{"updates", Json{good, update("t3", Json{{"tags", Json{"new"}}})}}}, "too_many_tags"},
  };
  // Taken after the twelve tags are set. As long as the data still equals this, the revisions stay
  // unspent and one case cannot affect the next.
  const Json before = store().db.to_value();
  for (const auto& [arguments, expected] : cases) {
    EXPECT_EQ(error("classify_recordings", arguments), expected) << arguments;
    EXPECT_TRUE(json_strict_equal(store().db.to_value(), before)) << arguments;
  }
  EXPECT_EQ(error("classify_recordings", Json{{"updates", Json{update("t4")}}}, false), "recording_access_denied");
}

TEST_F(RecordingTools, ClassifyDryRunIsAPreview) {
  // Puts a file on disk to compare with. The dry run must change neither that file nor the takes
  // in memory.
  ASSERT_TRUE(store().save());
  const auto file = read_file(root() / "library.json");
  const Json arguments{{"updates", Json{update("t1", Json{{"tags", Json{"z"}}})}}, {"dry_run", true}};
  const Json preview = answer("classify_recordings", arguments);
  EXPECT_EQ(preview["dry_run"], true);
  EXPECT_EQ(preview["preview_only"], true);
  EXPECT_EQ(preview["recordings"][0]["tags"], (Json{"a", "b", "z"}));
  EXPECT_EQ(take(0)["tags"], (Json{"a", "b"}));
  EXPECT_EQ(take(0)["metadata_revision"], "rev-t1");
  EXPECT_EQ(read_file(root() / "library.json"), file);

  Json applied = arguments;
  // The string "true" does not count as a dry run, so this call applies the change. Its revision
  // still fits because the preview renewed nothing.
  applied["dry_run"] = "true";
  EXPECT_FALSE(answer("classify_recordings", applied).contains("preview_only"));
  EXPECT_EQ(take(0)["tags"], (Json{"a", "b", "z"}));
}

TEST_F(RecordingTools, CompareTakes) {
  // An earlier comparison is open, and a successful call replaces both its takes and its session.
  // The takes keep the order asked for, t2 before t1.
  store().comparison_take_ids = {"old1", "old2"};
  store().comparison_session_id = "s2";
  EXPECT_EQ(answer("compare_takes", Json{{"session_id", "s1"}, {"take_ids", Json{"t2", "t1"}}}, false),
            (Json{{"ready", true}, {"take_ids", Json{"t2", "t1"}}}));
  EXPECT_EQ(store().comparison_take_ids, (Ids{"t2", "t1"}));
  EXPECT_EQ(store().comparison_session_id, "s1");

  const std::pair<Json, const char*> cases[] = {
      {Json{{"take_ids", Json{"t1", "t2"}}}, "missing_session_id"},
      {Json{{"session_id", "hidden"}, {"take_ids", Json{"t4", "t4"}}}, "session_not_shared"},
      {Json{{"session_id", "s1"}}, "missing_take_ids"},
      {Json{{"session_id", "s1"}, {"take_ids", "t1"}}, "missing_take_ids"},
      {Json{{"session_id", "s1"}, {"take_ids", Json{"t1"}}}, "need_two_takes"},
      {Json{{"session_id", "s1"}, {"take_ids", Json{"t1", 2}}}, "missing_take_id"},
      {Json{{"session_id", "s1"}, {"take_ids", Json{"t1", "t5"}}}, "recording_not_found"},
      {Json{{"session_id", "s1"}, {"take_ids", Json{"t1", "t3"}}}, "take_not_in_session"},
  };
  for (const auto& [arguments, expected] : cases) {
    EXPECT_EQ(error("compare_takes", arguments, false), expected) << arguments;
    // A refused call leaves the comparison opened above in place, with no partial change.
    EXPECT_EQ(store().comparison_take_ids, (Ids{"t2", "t1"}));
  }
}

TEST_F(RecordingTools, CloseComparisonClosesOnlyItsOwnSession) {
  store().comparison_take_ids = {"t1", "t2"};
  store().comparison_session_id = "s1";
  // Closing for another session still answers closed, but the comparison of s1 stays open.
  EXPECT_EQ(answer("close_comparison", Json{{"session_id", "s2"}}), (Json{{"closed", true}}));
  EXPECT_EQ(store().comparison_take_ids.size(), 2u);
  EXPECT_EQ(error("close_comparison", Json{{"session_id", "hidden"}}, false), "session_not_shared");
  EXPECT_EQ(answer("close_comparison", Json{{"session_id", "s1"}}), (Json{{"closed", true}}));
  EXPECT_TRUE(store().comparison_take_ids.empty());
  EXPECT_FALSE(store().comparison_session_id);
}

}  // namespace
}  // namespace tonwick
