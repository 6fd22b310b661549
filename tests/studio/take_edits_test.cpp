/*
 * Checks the local tools that edit the library: takes, reflections, presets, sharing and
 * suggestions. Each edit goes through handle_tool, changes store().db and is written to
 * library.json, so tests compare the state in memory with the file read back. Some edits also
 * touch run-time state, namely audio grants, the access epoch, the comparison and the playback,
 * and that may change only once the save has worked. The test with a broken save holds all the
 * edits to this rule.
 */
#include "studio/tool_handler.h"

#include "store/tool_rules.h"
#include "test_support/studio_fixture.h"
#include "util/atomic_file.h"

#include <gtest/gtest.h>

#include <string>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

constexpr const char* kThirdId = "22222222-3333-4444-8555-666666666666";
// The error that comes back from saving once break_saving() has put a directory in the place of
// the library file.
constexpr const char* kSaveError = "Is a directory (os error 21)";

// Counts pieces, not bytes: 120 times "한" is 120 characters but 360 bytes in UTF-8, which lets a
// test tell the two limits apart.
std::string repeated(std::string_view piece, std::size_t times) {
  std::string text;
  for (std::size_t i = 0; i < times; ++i) text += piece;
  return text;
}

class TakeEdits : public StudioTest {
 protected:
  // The error text, or "ok" when the action answered the studio snapshot.
  std::string call(std::string_view name, const Json& arguments) {
    const auto reply = handle_tool(studio(), name, arguments, true);
    if (!reply) return reply.error();
    // An EXPECT, because ASSERT macros cannot be used in a function that returns a value.
    EXPECT_TRUE(reply->contains("snapshot"));
    return "ok";
  }

  // at() throws on a missing index, which fails the test instead of reading past the list.
  Json& take(std::size_t index = 0) { return store().db.recordings.at(index); }

  // Reads the file afresh on each call, so it shows what has been saved and not what is merely in
  // memory.
  Json saved_library() {
    const auto text = read_file(root() / "library.json");
    EXPECT_TRUE(text);
    return text ? Json::parse(*text) : Json();
  }

  // Saving then fails: the library file cannot be replaced by a directory's rename target.
  void break_saving() {
    fs::remove(root() / "library.json");
    fs::create_directory(root() / "library.json");
  }
};

TEST_F(TakeEdits, RenameKeepsTheFirst120CharactersAndRenewsTheRevision) {
  add_take(kTakeId);
  ASSERT_EQ(call("local_rename", Json{{"take_id", kTakeId}, {"title", repeated("한", 121)}}), "ok");
  EXPECT_EQ(take()["title"], repeated("한", 120));
  const Json first_revision = take()["metadata_revision"];
  EXPECT_TRUE(first_revision.is_string());

  // A title that is not text is not an error: it empties the title and still renews the revision.
  ASSERT_EQ(call("local_rename", Json{{"take_id", kTakeId}, {"title", 7}}), "ok");
  EXPECT_EQ(take()["title"], "");
  EXPECT_NE(take()["metadata_revision"], first_revision);
  EXPECT_EQ(saved_library()["recordings"][0]["metadata_revision"], take()["metadata_revision"]);

  EXPECT_EQ(call("local_rename", Json{{"title", "x"}}), "missing_take_id");
  EXPECT_EQ(call("local_rename", Json{{"take_id", kOtherId}}), "recording_not_found");
}

TEST_F(TakeEdits, TrashedTakesCanBeRenamedAndRestoredButGetNoReflection) {
  add_take(kTakeId);
  ASSERT_EQ(call("local_delete", Json{{"take_id", kTakeId}}), "ok");
  EXPECT_TRUE(take()["deleted_at"].is_number_unsigned());
  EXPECT_GT(take()["deleted_at"].get<std::uint64_t>(), 0u);

  ASSERT_EQ(call("local_rename", Json{{"take_id", kTakeId}, {"title", "kept"}}), "ok");
  EXPECT_TRUE(recording_in_trash(take()));
  // A take in the trash can be renamed but is treated as unknown when a reflection is to be
  // written.
  EXPECT_EQ(call("local_reflection", Json{{"take_id", kTakeId}, {"text", "t"}}), "recording_not_found");

  ASSERT_EQ(call("local_restore", Json{{"take_id", kTakeId}}), "ok");
  // This accepts both a null member and an absent one, as operator[] on a Json that can change
  // adds a missing member as null.
  EXPECT_TRUE(take()["deleted_at"].is_null());
  EXPECT_EQ(take()["title"], "kept");
  EXPECT_TRUE(saved_library()["recordings"][0]["deleted_at"].is_null());
}

TEST_F(TakeEdits, DeleteShrinksTheComparisonAndEndsItBelowTwoTakes) {
  struct Case {
    std::vector<std::string> compared;
    std::vector<std::string> left;
    bool session_kept;
  };
  // Taking one of three leaves a comparison of two. Taking one of two would leave a single take,
  // so the list is emptied and the session id dropped as well.
  const Case cases[] = {
      {{kTakeId, kOtherId, kThirdId}, {kOtherId, kThirdId}, true},
      {{kTakeId, kOtherId}, {}, false},
      {{kOtherId, kThirdId}, {kOtherId, kThirdId}, true},  // the take is not compared: untouched
  };
  for (const Case& c : cases) {
    // Each case trashes the take, so the next one needs a fresh list. The other compared ids have
    // no take behind them; the delete does not need any.
    store().db.recordings.clear();
    add_take(kTakeId);
    store().comparison_take_ids = c.compared;
    store().comparison_session_id = "S";
    studio().comparison_queue = c.compared;
    ASSERT_EQ(call("local_delete", Json{{"take_id", kTakeId}}), "ok");
    EXPECT_EQ(store().comparison_take_ids, c.left);
    EXPECT_EQ(store().comparison_session_id.has_value(), c.session_kept);
    // The studio's comparison is cleared only when the trashed take was part of it.
    EXPECT_EQ(studio().comparison_queue.empty(), c.compared.front() == kTakeId);
  }
}

TEST_F(TakeEdits, DeleteWithdrawsTheTakesGrantsAndStopsThePlayback) {
  add_take(kTakeId);
  add_take(kOtherId);
  // A grant is a session id, a colon and a take id. Deleting a take withdraws its grants in both
  // sessions and leaves the other take's grant.
  store().audio_grants = {std::string("S1:") + kTakeId, std::string("S2:") + kTakeId, std::string("S1:") + kOtherId};
  // The clip that plays belongs to the other take, so the checks below show that a delete stops
  // the playback whichever take it trashes.
  ASSERT_TRUE(play_take_clip(studio(), kOtherId, true));
  studio().sequence_playing = true;
  studio().comparison_active_id = kOtherId;

  ASSERT_EQ(call("local_delete", Json{{"take_id", kTakeId}}), "ok");
  EXPECT_EQ(store().audio_grants, std::set<std::string>{std::string("S1:") + kOtherId});
  EXPECT_EQ(recorder_phase(), Phase::idle);
  EXPECT_FALSE(studio().sequence_playing);
  EXPECT_FALSE(studio().comparison_active_id);
}

TEST_F(TakeEdits, ReflectionChecksBothRevisions) {
  add_take(kTakeId);
  take()["metadata_revision"] = "M1";
  take()["reflection_revision"] = "R1";
  struct Case {
    Json arguments;
    std::string reply;
  };
  // Once a take has a reflection revision, the caller must name it; leaving it out conflicts just
  // as a wrong one does. An expected metadata revision of null is compared too and does not match
  // "M1".
  const Case cases[] = {
      {Json{{"take_id", kTakeId}}, "revision_conflict"},
      {Json{{"take_id", kTakeId}, {"expected_revision", "R0"}}, "revision_conflict"},
      {Json{{"take_id", kTakeId}, {"expected_revision", "R1"}, {"expected_metadata_revision", nullptr}},
       "revision_conflict"},
      {Json{{"take_id", kTakeId}, {"expected_revision", "R1"}, {"expected_metadata_revision", "M0"}},
       "revision_conflict"},
      {Json{{"take_id", kOtherId}}, "recording_not_found"},
      {Json{{"text", "x"}}, "missing_take_id"},
  };
  for (const Case& c : cases) EXPECT_EQ(call("local_reflection", c.arguments), c.reply) << c.arguments;
  EXPECT_EQ(take()["reflection_revision"], "R1");

  // The text is cut from 20,001 to 20,000 characters rather than refused. A title that is not text
  // is ignored here, whereas local_rename would empty the title.
  Json accepted{{"take_id", kTakeId}, {"expected_revision", "R1"}, {"expected_metadata_revision", "M1"},
                {"text", repeated("a", 20'001)}, {"title", 5}};
  ASSERT_EQ(call("local_reflection", accepted), "ok");
  EXPECT_EQ(take()["reflection"], repeated("a", 20'000));
  EXPECT_NE(take()["reflection_revision"], "R1");
  EXPECT_EQ(take()["metadata_revision"], "M1");  // no text title: title and its revision stay
  EXPECT_FALSE(take().contains("title"));
}

// A take that has no reflection revision yet has nothing to conflict with, so none has to be
// given. Text that is not text is stored as an empty reflection.
TEST_F(TakeEdits, FirstReflectionNeedsNoRevisionAndMaySetTheTitle) {
  add_take(kTakeId);
  ASSERT_EQ(call("local_reflection", Json{{"take_id", kTakeId}, {"text", 3}, {"title", "New"}}), "ok");
  EXPECT_EQ(take()["reflection"], "");
  EXPECT_EQ(take()["title"], "New");
  EXPECT_TRUE(take()["metadata_revision"].is_string());
  EXPECT_TRUE(take()["reflection_revision"].is_string());
  EXPECT_EQ(saved_library()["recordings"][0]["reflection_revision"], take()["reflection_revision"]);
}

TEST_F(TakeEdits, PresetValidation) {
  store().db.categories = {{"Drill", "blue"}};
  const Json tags32 = Json(std::vector<std::string>(32, "t"));
  const Json tags33 = Json(std::vector<std::string>(33, "t"));
  // The tag of a single blank is accepted in the cases that answer ok, while an empty tag is
  // refused.
  const Json base{{"slot", 2}, {"name", "Warm-up"}, {"category", "Drill"}, {"tags", {"a", " "}}};
  struct Case {
    std::string member;
    Json value;
    std::string reply;
  };
  // The slot must be a whole number by type, so 2.0 fails, and 0 and 4 are out of range. 41
  // characters are too many for a name or a tag, and 33 tags are too many where 32 pass. A null
  // category means none, but a null expected_preset is compared with the stored preset and
  // conflicts.
  const Case cases[] = {
      {"slot", 2.0, "invalid_preset"},
      {"slot", 4, "invalid_preset"},
      {"slot", 0, "invalid_preset"},
      {"slot", "2", "invalid_preset"},
      {"name", repeated("n", 41), "invalid_preset"},
      {"name", nullptr, "invalid_preset"},
      {"tags", tags33, "invalid_preset"},
      {"tags", Json::array({"ok", ""}), "invalid_preset"},
      {"tags", Json::array({repeated("t", 41)}), "invalid_preset"},
      {"tags", "a", "invalid_preset"},
      {"category", "", "invalid_category"},
      {"category", "Missing", "invalid_category"},
      {"category", 3, "invalid_category"},
      {"expected_preset", nullptr, "revision_conflict"},
      {"name", "", "ok"},
      {"tags", tags32, "ok"},
      {"category", nullptr, "ok"},
  };
  for (const Case& c : cases) {
    // Starts from a copy of the valid arguments, so each case differs from them in one member and
    // the reply can be put down to that member.
    Json arguments = base;
    arguments[c.member] = c.value;
    EXPECT_EQ(call("local_preset", arguments), c.reply) << c.member << " " << c.value;
  }
}

TEST_F(TakeEdits, PresetReplacesTheWholeSlot) {
  store().db.selected_preset = 1;
  // Slots count from 1 and the list from 0, so slot 2 is index 1. The copy is taken before the
  // edit, to be sent as the preset the caller last saw.
  const Json stored = store().db.presets[1];
  Json arguments{{"slot", 2}, {"name", "Drill"}, {"tags", Json::array({"x"})}, {"expected_preset", stored}, {"extra", 1}};
  ASSERT_EQ(call("local_preset", arguments), "ok");
  // The slot holds just these four members: "extra" is dropped, and the category that was not sent
  // is stored as null instead of keeping an old one.
  const Json expected{{"category", nullptr}, {"name", "Drill"}, {"slot", 2}, {"tags", Json::array({"x"})}};
  EXPECT_EQ(store().db.presets[1], expected);
  EXPECT_EQ(saved_library()["presets"][1], expected);
  EXPECT_EQ(store().db.selected_preset, 1u);
  // The stored preset changed, so the old one no longer matches.
  EXPECT_EQ(call("local_preset", arguments), "revision_conflict");

  // Slot 2 is a valid number, but with one preset left there is nothing in the list to replace.
  store().db.presets.resize(1);
  EXPECT_EQ(call("local_preset", Json{{"slot", 2}, {"name", ""}, {"tags", Json::array()}}), "invalid_preset");
}

TEST_F(TakeEdits, ShareChangesWithdrawTheSessionsGrantsAndRenewTheEpoch) {
  add_session("S");
  add_session("S2");
  store().audio_grants = {"S:a", "S:b", "S2:a"};
  const std::string epoch = store().access_epoch;

  // The value must be a real boolean; the text "true" and an absent member are both refused.
  EXPECT_EQ(call("local_share", Json{{"session_id", "S"}, {"shared", "true"}}), "invalid_shared");
  EXPECT_EQ(call("local_share", Json{{"session_id", "S"}}), "invalid_shared");
  EXPECT_EQ(call("local_share", Json{{"session_id", "X"}, {"shared", true}}), "session_not_found");
  EXPECT_EQ(call("local_share", Json{{"shared", true}}), "missing_session_id");
  // None of the four refused calls may touch the epoch or the grants.
  EXPECT_EQ(store().access_epoch, epoch);
  EXPECT_EQ(store().audio_grants.size(), 3u);

  // Sharing on again (it already was) still withdraws the earlier grants.
  ASSERT_EQ(call("local_share", Json{{"session_id", "S"}, {"shared", true}}), "ok");
  // The grant of S2 stays, so a session's grants are matched by its whole id and not just by the
  // letter S.
  EXPECT_EQ(store().audio_grants, std::set<std::string>{"S2:a"});
  EXPECT_NE(store().access_epoch, epoch);
  ASSERT_EQ(call("local_share", Json{{"session_id", "S2"}, {"shared", false}}), "ok");
  EXPECT_TRUE(store().audio_grants.empty());
  EXPECT_EQ(store().db.sessions[1]["shared"], false);
  EXPECT_EQ(saved_library()["sessions"][1]["shared"], false);
}

TEST_F(TakeEdits, DeleteSuggestionRemovesEveryNoteWithThatId) {
  add_session("S");
  store().db.sessions[0]["notes"] = Json::parse(R"([{"id": "n1"}, {"id": "n2"}, {"id": "n1"}, {"text": "no id"}])");
  ASSERT_EQ(call("local_delete_suggestion", Json{{"session_id", "S"}, {"note_id", "n1"}}), "ok");
  // Both notes with the id n1 go, and the rest keep their order.
  EXPECT_EQ(store().db.sessions[0]["notes"], Json::parse(R"([{"id": "n2"}, {"text": "no id"}])"));
  ASSERT_EQ(call("local_delete_suggestion", Json{{"session_id", "S"}, {"note_id", "none"}}), "ok");
  ASSERT_EQ(call("local_delete_suggestion", Json{{"session_id", "S"}}), "ok");  // absent id matches notes without one
  EXPECT_EQ(saved_library()["sessions"][0]["notes"], Json::parse(R"([{"id": "n2"}])"));

  // Notes that are not a list are left as they are, and the call still succeeds.
  store().db.sessions[0]["notes"] = "not a list";
  EXPECT_EQ(call("local_delete_suggestion", Json{{"session_id", "S"}, {"note_id", "n2"}}), "ok");
  EXPECT_EQ(store().db.sessions[0]["notes"], "not a list");
  EXPECT_EQ(call("local_delete_suggestion", Json{{"session_id", "X"}}), "session_not_found");
}

TEST_F(TakeEdits, FailedSaveLeavesTheLibraryAndRunTimeStateAsBefore) {
  add_session("S");
  add_take(kTakeId, 2000, "S");
  store().db.sessions[0]["notes"] = Json::parse(R"([{"id": "n1"}])");
  store().audio_grants = {std::string("S:") + kTakeId};
  // State that a successful delete would change: it would drop the grant, end the comparison of
  // two and stop the loop started below.
  store().comparison_take_ids = {kTakeId, kOtherId};
  ASSERT_TRUE(play_take_clip(studio(), kTakeId, true));
  break_saving();
  // A separate copy to compare with after each edit, so that a change left behind is reported
  // under the name of the edit that made it.
  const Database before = store().db.clone();
  const std::string epoch = store().access_epoch;

  const std::pair<const char*, Json> edits[] = {
      {"local_rename", Json{{"take_id", kTakeId}, {"title", "x"}}},
      {"local_delete", Json{{"take_id", kTakeId}}},
      {"local_restore", Json{{"take_id", kTakeId}}},
      {"local_reflection", Json{{"take_id", kTakeId}, {"text", "x"}}},
      {"local_preset", Json{{"slot", 1}, {"name", "x"}, {"tags", Json::array()}}},
      {"local_share", Json{{"session_id", "S"}, {"shared", false}}},
      {"local_delete_suggestion", Json{{"session_id", "S"}, {"note_id", "n1"}}},
  };
  for (const auto& [name, arguments] : edits) {
    EXPECT_EQ(call(name, arguments), kSaveError) << name;
    EXPECT_TRUE(databases_equal(store().db, before)) << name;
  }
  EXPECT_EQ(store().audio_grants.size(), 1u);
  EXPECT_EQ(store().comparison_take_ids.size(), 2u);
  EXPECT_EQ(store().access_epoch, epoch);
  // The loop is still running, so the failed delete did not stop the playback before finding out
  // that it could not save.
  EXPECT_EQ(recorder_phase(), Phase::loop_playback);
}

TEST_F(TakeEdits, EditsAreLocalOnly) {
  store().db.permissions.enabled = true;
  // The library has no such take, so unknown_tool rather than recording_not_found shows that the
  // call was turned away before any lookup.
  EXPECT_EQ(handle_tool(studio(), "local_rename", Json{{"take_id", kTakeId}}, false).error(), "unknown_tool");
}

}  // namespace
}  // namespace tonwick
