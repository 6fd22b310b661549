/*
 * Checks the mini window's actions against the main window's, and then the snapshots that describe
 * the studio. Both windows work on one recorder, and mini_origin marks a take as the mini
 * window's. A snapshot can be built as a JSON value or as parts that are joined into text, and the
 * two must say the same. Parts of the library are shared between snapshots until the library
 * changes. Building a snapshot of either kind raises a common sequence number, so the order in
 * which a test builds them matters.
 */
#include "studio/mini_actions.h"
#include "studio/snapshots.h"
#include "studio/tool_handler.h"

#include "test_support/studio_fixture.h"
#include "util/json_writer.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;


// Both helpers answer the phase after the action, or the error text when it was refused, so that
// one string shows either outcome.
class MiniActions : public StudioTest {
 protected:
  std::string mini(std::string_view name) {
    const auto reply = mini_action(studio(), name);
    if (!reply) return reply.error();
    return std::string((*reply)["snapshot"]["phase"]);
  }
  std::string main_window(std::string_view name) {
    const auto reply = apply_record_action(studio(), name);
    return reply ? std::string((*reply)["snapshot"]["phase"]) : reply.error();
  }
};

TEST_F(MiniActions, StartStopsARunningPlaybackFirst) {
  ASSERT_EQ(main_window("continuous"), "idle");
  ASSERT_EQ(main_window("toggle"), "recording");
  ASSERT_EQ(main_window("toggle"), "playback_once");
  // The same action on the same playback: the main window refuses to record over it, while the
  // mini window stops it and starts the take.
  EXPECT_EQ(main_window("toggle"), "재생 중에는 중지 후 다시 녹음하세요");
  EXPECT_EQ(mini("toggle"), "recording");
  EXPECT_TRUE(studio().mini_origin);

  ASSERT_EQ(main_window("cancel"), "idle");
  ASSERT_EQ(main_window("hold_loop"), "idle");
  add_take(kClipId);
  ASSERT_TRUE(play_take_clip(studio(), kClipId, false));
  // In hold_loop mode the main window's refusal has a text of its own, and again the mini window
  // does not wait for the playback.
  EXPECT_EQ(main_window("press"), "재생이 끝날 때까지 기다리거나 중지하세요");
  EXPECT_EQ(mini("press"), "recording");
}

TEST_F(MiniActions, FinishInContinuousModeLoopsTheSavedTake) {
  ASSERT_EQ(main_window("continuous"), "idle");
  ASSERT_EQ(mini("toggle"), "recording");
  // The main window's toggle ends a take in this mode with a single playback; finish loops it all
  // the same.
  EXPECT_EQ(mini("finish"), "loop_playback");
  EXPECT_EQ(store().db.recordings.size(), 1u);
  EXPECT_FALSE(studio().mini_origin);
  // The replay reads the saved file back into the engine.
  EXPECT_EQ(recorder_script_->loaded_wav, "RIFF-fake");
}

TEST_F(MiniActions, MainWindowTakeBecomesTheMiniWindowsOnPress) {
  add_take(kClipId);
  // Must be set before the press, since starting the take is what sets the background player
  // looping.
  studio().background_take_id = kClipId;
  ASSERT_EQ(main_window("press"), "recording");
  ASSERT_EQ(studio().background_player.snapshot().phase, Phase::loop_playback);
  // The reply is the same as for a new take, so the flag and the silent background player are what
  // show that the mini window has taken over.
  EXPECT_EQ(mini("press"), "recording");
  EXPECT_TRUE(studio().mini_origin);
  EXPECT_EQ(studio().background_player.snapshot().phase, Phase::idle);
}

TEST_F(MiniActions, ModeChangeIsRefusedOnlyWhileRecording) {
  add_take(kClipId);
  // The final true makes the playback loop. The mode changes underneath it and the loop goes on.
  ASSERT_TRUE(play_take_clip(studio(), kClipId, true));
  EXPECT_EQ(mini("continuous"), "loop_playback");
  EXPECT_EQ(studio().recorder.snapshot().mode, RecordMode::continuous);
  ASSERT_EQ(mini("stop"), "idle");
  ASSERT_EQ(mini("toggle"), "recording");
  EXPECT_EQ(mini("hold_loop"), "녹음 중에는 모드를 바꿀 수 없습니다");
}

TEST_F(MiniActions, ReplayPauseResume) {
  // The steps build on each other. With no take saved there is nothing to replay; during the take
  // both replay and pause are refused; release saves it and starts the loop that the later steps
  // pause, resume and stop.
  EXPECT_EQ(mini("replay"), "recording_not_found");
  ASSERT_EQ(mini("press"), "recording");
  EXPECT_EQ(mini("replay"), "recording_in_progress");
  EXPECT_EQ(mini("pause"), "recording_in_progress");
  ASSERT_EQ(mini("release"), "loop_playback");
  EXPECT_EQ(mini("pause"), "loop_playback");
  EXPECT_TRUE(studio().recorder.snapshot().paused);
  EXPECT_EQ(mini("resume"), "loop_playback");
  EXPECT_FALSE(studio().recorder.snapshot().paused);
  EXPECT_EQ(mini("stop"), "idle");
  // Works from idle, because the take saved by the release is still in the library.
  EXPECT_EQ(mini("replay"), "loop_playback");
  EXPECT_EQ(mini("pause"), "loop_playback");
}

TEST_F(MiniActions, RefusedActions) {
  // The main window knows cancel, but the mini window does not.
  EXPECT_EQ(mini("cancel"), "unknown_mini_action");
  // A run that merely exists, with nothing playing, is enough to refuse even stop.
  studio().reference_run = ReferenceRun{};
  EXPECT_EQ(mini("stop"), "mini_reference_busy");
}

TEST_F(MiniActions, FinishMiniTake) {
  EXPECT_TRUE(finish_mini_take(studio()));  // nothing to finish
  ASSERT_EQ(main_window("press"), "recording");
  EXPECT_TRUE(finish_mini_take(studio()));  // the main window's take is left alone
  EXPECT_EQ(recorder_phase(), Phase::recording);
  // The recording is still the one the main window started. Only the flag changes, and now the
  // same call finishes and saves it.
  studio().mini_origin = true;
  EXPECT_TRUE(finish_mini_take(studio()));
  EXPECT_EQ(recorder_phase(), Phase::loop_playback);
  EXPECT_EQ(store().db.recordings.size(), 1u);
  EXPECT_FALSE(studio().mini_origin);
}

using Snapshots = StudioTest;

TEST_F(Snapshots, StudioSnapshotMembers) {
  const Json snapshot = studio_snapshot(studio());
  // This loop only proves that the members are present. The whole-object comparison and the count
  // of 14 below also fail when a member is added.
  for (const char* member : {"snapshot", "app_version", "settings_generation", "sequence_playing", "comparison_state",
                             "mcp_config", "reference", "reference_result", "background_error", "background",
                             "recordings", "sessions", "preferences"}) {
    EXPECT_TRUE(snapshot.contains(member)) << member;
  }
  EXPECT_EQ(snapshot["app_version"], "0.7.0");
  // With no run and no background take the members are still there, holding null, so a reader need
  // not test for their absence.
  EXPECT_TRUE(snapshot["reference"].is_null());
  EXPECT_TRUE(snapshot["background"].is_null());
  EXPECT_EQ(snapshot["comparison_state"],
            Json::parse(R"({"active_id": null, "queue": [], "queue_index": 0, "sequence": false})"));
  const Json& live = snapshot["snapshot"];
  EXPECT_EQ(live.size(), 14u);
  EXPECT_EQ(live["hint"], "눌러서 말하기");
  EXPECT_TRUE(live["clip"].is_null());
}

// The text with the recorder's snapshot sequence cut out, which every snapshot raises.
std::string without_sequence(std::string text, std::uint64_t& sequence) {
  // Expects compact JSON, with the digits directly after the colon. Only the digits are cut:
  // "snapshot_sequence":12 leaves "snapshot_sequence": and sets `sequence` to 12, so the rest of
  // the text can still be compared in full.
  const std::string member = "\"snapshot_sequence\":";
  const std::size_t start = text.find(member) + member.size();
  const std::size_t end = text.find_first_not_of("0123456789", start);
  sequence = std::stoull(text.substr(start, end - start));
  return text.erase(start, end - start);
}

TEST_F(Snapshots, PartsWriteTheValuesText) {
  // Every kind of record, and more takes than one thread formats.
  for (int i = 0; i < 700; ++i) {
    const std::string id = "take-" + std::to_string(i);
    // Two JSON writers can differ over escapes, text beyond ASCII, very small or whole-numbered
    // floats, nulls and nested or empty containers, so the records hold some of each. Title,
    // category and imported vary with i, which keeps neighbouring takes from being alike.
    store().db.recordings.push_back(Json{{"id", id},
                                         {"take_id", id},
                                         {"title", i % 2 ? "Take \"quoted\"\n\u00e9\uc548" : ""},
                                         {"created_at", 1733000000000 + i},
                                         {"duration_ms", 5000u},
                                         {"waveform", {0.1f * i, nullptr, 1e-7, -2.5, 100000.0, 3}},
                                         {"category", i % 3 ? Json("drill") : Json(nullptr)},
                                         {"tags", {"slow", "vowels"}},
                                         {"reference_round", -1},
                                         {"extra", {{"nested", {{"b", 1}, {"a", Json::array()}}}}},
                                         {"deleted_at", nullptr},
                                         {"imported", i % 5 == 0}});
  }
  add_session("S1");
  store().db.sessions[0]["notes"] = {{{"id", "n1"}, {"kind", "suggestion"}, {"text", "Slower"}}};
  store().db.sessions[0]["events"] = {{{"cursor", "1"}, {"sequence", 1}, {"type", "recording.saved"}}};
  store().db.memos.push_back(Json{{"id", "m1"}, {"memo_id", "m1"}, {"title", "메모"}, {"body", "Tab\there"}});
  store().db.presets[0]["tags"] = {"p"};
  store().db.categories = {{"drill", "blue"}, {"발음", "mint"}};
  store().db.tag_colors = {{"slow", "pink"}};
  store().db.selected_preset = 2;
  store().active_session = "S1";
  store().selected_memo = "m1";
  store().comparison_take_ids = {"take-1", "take-2"};
  store().audio_grants = {"S1:take-1"};
  studio().background_take_id = "take-3";
  studio().background_error = "device gone";
  studio().reference_result = Json{{"score", 0.5}};
  studio().comparison_queue = {"take-1", "take-2"};
  studio().comparison_active_id = "take-1";
  ReferenceRun run;
  run.take_id = "take-4";
  run.takes = {"take-5"};
  run.stage_started = clock_.now();
  studio().reference_run = run;

  // The records were written straight into db, so the store has to be told; parts of the library
  // are otherwise reused from an earlier snapshot.
  store().mark_changed();
  // The second round runs on the library cut to 600 takes, which shows that parts kept from the
  // first round are not written again.
  for (int round = 0; round < 2; ++round) {
    std::uint64_t value_sequence = 0;
    std::uint64_t text_sequence = 0;
    const std::string expected = without_sequence(to_compact_json(studio_snapshot(studio())), value_sequence);
    EXPECT_EQ(without_sequence(studio_snapshot_parts(studio())->whole_text(), text_sequence), expected);
    // The value was built first and the text right after it, so the text's number is exactly one
    // higher.
    EXPECT_EQ(text_sequence, value_sequence + 1);
    store().db.recordings.resize(600);
    store().mark_changed();
  }
  std::uint64_t value_sequence = 0;
  std::uint64_t text_sequence = 0;
  // The order in which the two arguments are evaluated is not fixed, so the sequences are cut out
  // but, unlike in the loop, not compared.
  EXPECT_EQ(without_sequence(studio_live_snapshot_parts(studio())->whole_text(), text_sequence),
            without_sequence(to_compact_json(studio_live_snapshot(studio())), value_sequence));
}

// The reference points into parts held by `object`, so the caller must keep that pointer for as
// long as the reference is used. A missing name throws, which fails the test instead of comparing
// something else.
const JsonPart& member(const JsonPartPtr& object, std::string_view name) {
  for (const auto& [member, part] : object->members()) {
    if (member == name) return *part;
  }
  throw std::out_of_range(std::string(name));
}

TEST_F(Snapshots, TheLibrarysPartsAreSharedUntilItChanges) {
  for (const char* id : {"a1b2c3d4-0000-4000-8000-000000000001", "a1b2c3d4-0000-4000-8000-000000000002"}) add_take(id);
  const JsonPartPtr first = studio_snapshot_parts(studio());
  const JsonPartPtr second = studio_snapshot_parts(studio());
  // Comparing addresses asks for more than equal content: while the library is unchanged, both
  // snapshots must hold the very same part.
  EXPECT_EQ(&member(first, "recordings"), &member(second, "recordings"));
  EXPECT_EQ(&member(first, "sessions"), &member(second, "sessions"));
  EXPECT_FALSE(same_parts(member(first, "snapshot"), member(second, "snapshot")));  // its sequence

  ASSERT_TRUE(handle_tool(studio(), "local_rename",
                          Json{{"take_id", "a1b2c3d4-0000-4000-8000-000000000002"}, {"title", "Renamed"}}, true));
  // Renaming one take may replace only that take's part. The other take and the sessions keep
  // theirs, though the list around the takes is new.
  const JsonPartPtr renamed = studio_snapshot_parts(studio());
  const JsonPart& before = member(second, "recordings");
  const JsonPart& after = member(renamed, "recordings");
  ASSERT_EQ(after.elements().size(), 2u);
  EXPECT_TRUE(same_parts(*after.elements()[0], *before.elements()[0]));
  EXPECT_FALSE(same_parts(*after.elements()[1], *before.elements()[1]));
  EXPECT_TRUE(same_parts(member(renamed, "sessions"), member(second, "sessions")));
  // A failed save puts the library back and writes its parts again.
  std::filesystem::remove_all(root() / "library.json");
  // A directory in the place of library.json makes the save fail, since a file cannot be written
  // there.
  std::filesystem::create_directory(root() / "library.json");
  EXPECT_FALSE(handle_tool(studio(), "local_rename",
                           Json{{"take_id", "a1b2c3d4-0000-4000-8000-000000000002"}, {"title", "Lost"}}, true));
  // The title must be "Renamed" again, not "Lost", so the list matches the one from before the
  // failed call.
  EXPECT_TRUE(same_parts(member(studio_snapshot_parts(studio()), "recordings"), after));
}

TEST_F(Snapshots, EveryReplyCarriesAHigherSequence) {
  std::uint64_t last = 0;
  for (int i = 0; i < 3; ++i) {
    // Full and live snapshots draw on one counter, which starts at 0 here: the rounds give 1 and
    // 2, 3 and 4, then 5 and 6.
    const auto full = studio_snapshot(studio())["snapshot"]["snapshot_sequence"].get<std::uint64_t>();
    const auto live = studio_live_snapshot(studio())["snapshot"]["snapshot_sequence"].get<std::uint64_t>();
    EXPECT_EQ(full, last + 1);
    EXPECT_EQ(live, full + 1);
    last = live;
  }
  const Json live = studio_live_snapshot(studio());
  EXPECT_EQ(live.size(), 4u);
  EXPECT_TRUE(live["reference"].is_null());
}

TEST_F(Snapshots, McpConfigPointsBesideTheExecutable) {
  const Json config = studio_snapshot(studio())["mcp_config"];
  // On Linux this link names the running program, here the test binary, so the expected command
  // lies in that binary's folder.
  const fs::path executable = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(config["mcpServers"]["tonwick"]["command"], (executable.parent_path() / "twk-mcp").string());
  EXPECT_EQ(config["mcpServers"]["tonwick"]["args"], Json::array());
  // Without a known path only the bare program name is given.
  EXPECT_EQ(mcp_config_json(std::nullopt)["mcpServers"]["tonwick"]["command"], "twk-mcp");
  // The byte FF cannot occur in UTF-8, which JSON text must be. It is replaced by U+FFFD, whose
  // UTF-8 form is EF BF BD.
  EXPECT_EQ(mcp_config_json(fs::path("/opt/t\xFFw/Tonwick"))["mcpServers"]["tonwick"]["command"],
            "/opt/t\xEF\xBF\xBDw/twk-mcp");
}

TEST_F(Snapshots, BackgroundShowsThePublicRecordEvenInTheTrash) {
  add_take(kClipId);
  // A take in the trash can still be the background, but its deleted_at must not show, nor the
  // private reflection text set below.
  store().db.recordings.back()["deleted_at"] = 5;
  store().db.recordings.back()["reflection"] = "private";
  studio().background_take_id = kClipId;
  const Json background = studio_snapshot(studio())["background"];
  EXPECT_EQ(background["id"], kClipId);
  for (const char* hidden : {"waveform", "reflection", "reflection_revision", "deleted_at"}) {
    EXPECT_FALSE(background.contains(hidden)) << hidden;
  }
  // An id without a record gives null, not an error.
  studio().background_take_id = "nothing";
  EXPECT_TRUE(studio_snapshot(studio())["background"].is_null());
}

TEST_F(Snapshots, ReferenceViewCountsDownInWholeSeconds) {
  ReferenceRun run;
  run.take_id = kClipId;
  run.stage = "ready";
  run.gap_seconds = 2;
  run.duration_ms = 1500;
  run.takes = {"t1"};
  run.stage_started = clock_.now();
  studio().reference_run = run;
  // Builds a new snapshot at each call, so the value follows the clock.
  const auto remaining = [&] { return studio_live_snapshot(studio())["reference"]["remaining"].get<std::uint64_t>(); };
  EXPECT_EQ(remaining(), 2u);
  // A second counts until it is over: after 999 ms of a 2 s gap the view still says 2, and at 1000
  // ms it says 1.
  clock_.advance(999ms);
  EXPECT_EQ(remaining(), 2u);
  clock_.advance(1ms);
  EXPECT_EQ(remaining(), 1u);
  // Now 11 s have passed, far beyond the gap. The result stays at 0, where an unsigned subtraction
  // would wrap to a huge number.
  clock_.advance(10s);
  EXPECT_EQ(remaining(), 0u);
  const Json view = studio_snapshot(studio())["reference"];
  EXPECT_EQ(view["stage"], "ready");
  EXPECT_EQ(view["takes"], Json::parse(R"(["t1"])"));
  EXPECT_EQ(view["voice"], "reference");
  EXPECT_EQ(view.size(), 9u);
}

}  // namespace
}  // namespace tonwick
