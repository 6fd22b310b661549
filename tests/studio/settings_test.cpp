/*
 * Checks how settings are changed and reset: which values are refused, what reaches library.json,
 * and when the recorder's mode, the audio grants and the access epoch move. Most tests go through
 * call(), which turns an answer into "ok" or the error text, and then compare the store in memory
 * with the file that saved_library() reads back. A change takes effect as a whole or not at all,
 * whether a value is refused or the save fails. The fixture starts without a library.json, so the
 * file's mere existence tells whether a save took place.
 */
#include "studio/settings.h"
#include "studio/tool_handler.h"

#include "test_support/studio_fixture.h"
#include "util/atomic_file.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

namespace fs = std::filesystem;


// Sends the actions as the page does, with local set to true, and offers the saved file and the
// recorder's mode for comparison.
class Settings : public StudioTest {
 protected:
  // The error text, or "ok" when the action answered the studio snapshot.
  std::string call(std::string_view name, const Json& arguments = Json::object()) {
    const auto reply = handle_tool(studio(), name, arguments, true);
    if (!reply) return reply.error();
    EXPECT_TRUE(reply->contains("snapshot"));
    return "ok";
  }

  // After a failed read the expectation has already reported it, and a null value is returned
  // instead of parsing nothing.
  Json saved_library() {
    const auto text = read_file(root() / "library.json");
    EXPECT_TRUE(text);
    return text ? Json::parse(*text) : Json();
  }

  RecordMode recorder_mode() { return studio().recorder.snapshot().mode; }
};

TEST_F(Settings, RefusedValuesChangeNothing) {
  // The numbers 0 and 121 lie just outside the daily goal's range, and 30.0 is refused for being a
  // floating-point value, whole or not. In the row with "volume" the theme is valid, yet the
  // unknown member refuses both.
  const Json refused[] = {
      Json{{"daily_goal", 0}},
      Json{{"daily_goal", 121}},
      Json{{"daily_goal", 30.0}},
      Json{{"daily_goal", -5}},
      Json{{"daily_goal", "5"}},
      Json{{"language", "KO"}},
      Json{{"theme", "dark"}, {"volume", 1}},
      Json{{"theme", "Dark"}},
      Json{{"default_mode", "loop"}},
      Json{{"practice_text_dock", "middle"}},
      Json{{"practice_panel_content", "all"}},
      Json{{"practice_panel_content", Json{{"memo", 1}}}},
      Json{{"show_milliseconds", "true"}},
      Json{{"enabled", 1}},
  };
  for (const Json& arguments : refused) EXPECT_EQ(call("local_settings", arguments), "invalid_setting") << arguments;
  // "invalid_setting" names a bad member; "invalid_settings" means that the arguments are no
  // object at all.
  EXPECT_EQ(call("local_settings", Json::array({1})), "invalid_settings");
  EXPECT_EQ(call("local_settings", "theme"), "invalid_settings");
  EXPECT_EQ(store().db.theme, "light");
  EXPECT_EQ(store().db.daily_goal, 5u);
  EXPECT_FALSE(fs::exists(root() / "library.json"));
}

TEST_F(Settings, AcceptedValuesAreStoredAndSaved) {
  ASSERT_EQ(call("local_settings", Json{{"daily_goal", 120}, {"language", "es"}, {"theme", "system"}}), "ok");
  // The panel content may come as an object with one name and null, {"pitch": null}, and is stored
  // as the text "pitch". The refused {"memo": 1} above differs in having a value.
  ASSERT_EQ(call("local_settings", Json{{"practice_panel_content", Json{{"pitch", nullptr}}}}), "ok");
  ASSERT_EQ(call("local_settings", Json{{"practice_text_dock", "left"}, {"compact_history", true}}), "ok");
  const Json saved = saved_library();
  EXPECT_EQ(saved["daily_goal"], 120);
  EXPECT_EQ(saved["language"], "es");
  EXPECT_EQ(saved["theme"], "system");
  EXPECT_EQ(saved["preferences"]["practice_panel_content"], "pitch");
  EXPECT_EQ(saved["preferences"]["practice_text_dock"], "left");
  EXPECT_EQ(saved["preferences"]["compact_history"], true);
}

TEST_F(Settings, EmptyObjectSavesTheLibrary) {
  ASSERT_FALSE(fs::exists(root() / "library.json"));
  // An empty object changes no setting, yet it still writes the file.
  ASSERT_EQ(call("local_settings"), "ok");
  EXPECT_TRUE(fs::exists(root() / "library.json"));
}

TEST_F(Settings, DefaultModeMovesTheIdleRecorder) {
  // The preference keeps the word "reference" while the recorder itself runs in continuous mode.
  ASSERT_EQ(call("local_settings", Json{{"default_mode", "reference"}}), "ok");
  EXPECT_EQ(recorder_mode(), RecordMode::continuous);
  EXPECT_EQ(store().db.preferences.default_mode, "reference");
  ASSERT_EQ(call("local_settings", Json{{"default_mode", "hold_loop"}}), "ok");
  EXPECT_EQ(recorder_mode(), RecordMode::hold_loop);
}

// Walks the recorder through recording, looping and idle; the expectations depend on that order.
TEST_F(Settings, ModeChangesAndResetsWaitForAnIdleRecorder) {
  ASSERT_TRUE(apply_record_action(studio(), "press"));
  EXPECT_EQ(call("local_settings", Json{{"default_mode", "continuous"}}), "settings_busy");
  EXPECT_EQ(call("local_settings", Json{{"theme", "dark"}}), "ok");
  EXPECT_EQ(store().db.theme, "dark");
  // The same mode is no change and passes.
  EXPECT_EQ(call("local_settings", Json{{"default_mode", "hold_loop"}}), "ok");
  // During a recording the reset has an error of its own; while the take loops, below, the answer
  // is "settings_busy".
  EXPECT_EQ(call("local_settings_reset"), "recording_in_progress");
  ASSERT_TRUE(apply_record_action(studio(), "release"));  // now looping the take

  EXPECT_EQ(call("local_settings", Json{{"default_mode", "continuous"}}), "settings_busy");
  EXPECT_EQ(call("local_settings_reset"), "settings_busy");
  ASSERT_TRUE(apply_record_action(studio(), "stop"));
  // The recorder is idle by now, so the reference run alone is what blocks the reset.
  studio().reference_run = ReferenceRun{};
  EXPECT_EQ(update_settings(studio(), Json::object(), true).error(), "settings_busy");
  EXPECT_EQ(store().db.preferences.default_mode, "hold_loop");
  // The dark theme was accepted during the recording; that it is still here shows that none of the
  // refused resets ran.
  EXPECT_EQ(store().db.theme, "dark");
}

TEST_F(Settings, PermissionDependenciesAndGrants) {
  store().audio_grants = {"S:t"};
  const std::string epoch = store().access_epoch;
  // Managing without reading is stored as off: the permissions did not change.
  ASSERT_EQ(call("local_settings", Json{{"taxonomy_manage", true}}), "ok");
  EXPECT_FALSE(store().db.permissions.taxonomy_manage);
  EXPECT_EQ(store().audio_grants.size(), 1u);
  EXPECT_EQ(store().access_epoch, epoch);

  store().db.permissions = Permissions{true, false, false, false, true};
  // Turning enabled off takes transcript with it. This is a real change of access, so the grants
  // are dropped and the epoch is renewed.
  ASSERT_EQ(call("local_settings", Json{{"enabled", false}}), "ok");
  EXPECT_FALSE(store().db.permissions.transcript);
  EXPECT_TRUE(store().audio_grants.empty());
  EXPECT_NE(store().access_epoch, epoch);
  EXPECT_EQ(saved_library()["permissions"]["transcript"], false);
}

TEST_F(Settings, ResetRestoresDefaultsAndKeepsTheLibrary) {
  add_take(kTakeId);
  store().db.categories = {{"Drill", "blue"}};
  ASSERT_EQ(call("local_settings", Json{{"language", "en"},
                                        {"theme", "dark"},
                                        {"daily_goal", 9},
                                        {"default_mode", "continuous"},
                                        {"show_milliseconds", true},
                                        {"enabled", true},
                                        {"library", true}}),
            "ok");
  // Set after the settings above, because their change of permissions clears the grants.
  store().audio_grants = {"S:t"};
  const std::string epoch = store().access_epoch;

  // A reset ignores its arguments: the theme asked for is dark, and the result is light.
  ASSERT_EQ(call("local_settings_reset", Json{{"theme", "dark"}}), "ok");
  // A fresh Database supplies the expected values, so the test follows a change of the defaults in
  // these two groups.
  const Database defaults;
  EXPECT_EQ(store().db.language, "ko");
  EXPECT_EQ(store().db.theme, "light");
  EXPECT_EQ(store().db.daily_goal, 5u);
  EXPECT_EQ(preferences_to_value(store().db.preferences), preferences_to_value(defaults.preferences));
  EXPECT_EQ(permissions_to_value(store().db.permissions), permissions_to_value(defaults.permissions));
  EXPECT_EQ(store().db.recordings.size(), 1u);
  EXPECT_EQ(store().db.categories.size(), 1u);
  EXPECT_TRUE(store().audio_grants.empty());
  EXPECT_NE(store().access_epoch, epoch);
  // Counts resets; the plain change at the end leaves it at 1.
  EXPECT_EQ(studio().settings_generation, 1u);
  EXPECT_EQ(recorder_mode(), RecordMode::hold_loop);
  EXPECT_EQ(saved_library()["theme"], "light");
  // Plain updates never move the counter.
  ASSERT_EQ(call("local_settings", Json{{"theme", "dark"}}), "ok");
  EXPECT_EQ(studio().settings_generation, 1u);
}

// Members of a newer version: a change of a setting keeps them; a reset puts
// the preferences and the permissions back to what this version knows (so no
// access switch of a newer version stays on), the library's own stay.
TEST_F(Settings, MembersOfANewerVersionStayUntilTheirRecordIsReset) {
  store().db.unknown_members = {{"sync", Json{{"device", "laptop"}}}};
  store().db.permissions.unknown_members = {{"voice_access", true}};
  store().db.preferences.unknown_members = {{"loop_gap_ms", 250}};
  // Touches the preferences and the permissions as well as the theme, so both groups are rewritten
  // while they hold members unknown to this version.
  ASSERT_EQ(call("local_settings", Json{{"theme", "dark"}, {"default_mode", "continuous"}, {"enabled", true}}), "ok");
  Json saved = saved_library();
  EXPECT_EQ(saved["sync"], Json({{"device", "laptop"}}));
  EXPECT_EQ(saved["permissions"]["voice_access"], true);
  EXPECT_EQ(saved["preferences"]["loop_gap_ms"], 250);

  ASSERT_EQ(call("local_settings_reset"), "ok");
  saved = saved_library();
  EXPECT_EQ(saved["sync"], Json({{"device", "laptop"}}));
  EXPECT_FALSE(saved["permissions"].contains("voice_access"));
  EXPECT_FALSE(saved["preferences"].contains("loop_gap_ms"));
}

TEST_F(Settings, FailedSaveChangesNothing) {
  // The folder makes the save fail after the values were found valid, so memory, recorder, grants
  // and epoch must all still show the state before the call.
  fs::create_directory(root() / "library.json");
  store().audio_grants = {"S:t"};
  const std::string epoch = store().access_epoch;
  EXPECT_EQ(call("local_settings", Json{{"enabled", true}, {"default_mode", "continuous"}}),
            "Is a directory (os error 21)");
  EXPECT_EQ(call("local_settings_reset"), "Is a directory (os error 21)");
  EXPECT_FALSE(store().db.permissions.enabled);
  EXPECT_EQ(store().db.preferences.default_mode, "hold_loop");
  EXPECT_EQ(recorder_mode(), RecordMode::hold_loop);
  EXPECT_EQ(store().audio_grants.size(), 1u);
  EXPECT_EQ(store().access_epoch, epoch);
  EXPECT_EQ(studio().settings_generation, 0u);
}

TEST_F(Settings, LocalOnly) {
  store().db.permissions.enabled = true;
  // The permission is on, yet a caller that is not local gets no answer here at all, not even an
  // error.
  EXPECT_FALSE(answer_settings_action(studio(), "local_settings", Json::object(), false).has_value());
}

}  // namespace
}  // namespace tonwick
