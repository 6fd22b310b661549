/*
 * Drives the record actions (press, release, finish, toggle, stop, cancel and the change of mode)
 * against scripted audio backends and checks the phase they answer, the takes they save and the
 * errors they leave. A test prepares the script or the store, sends actions through action(), then
 * looks at the studio, the database and the library folder. The recorder's phase carries over from
 * one action to the next, so the order inside a test matters. Failing saves are produced by a
 * folder named library.json; a take that could not be stored waits in unsaved_takes for the next
 * start or the program's end.
 */
#include "studio/snapshots.h"
#include "studio/studio.h"
#include "studio/studio_tick.h"

#include "test_support/studio_fixture.h"
#include "util/atomic_file.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr const char* kBackgroundId = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";

// Folds the outcome of an action into one string, so that a single comparison covers both the
// phase reached and the reason of a refusal.
class RecordActions : public StudioTest {
 protected:
  // Answers the phase from the reply's snapshot, or the error text. An error does not tell the
  // phase, which is why tests ask recorder_phase() after one.
  std::string action(std::string_view name) {
    const auto reply = apply_record_action(studio(), name);
    if (!reply) return reply.error();
    return std::string((*reply)["snapshot"]["phase"]);
  }
  // Counts the takes in memory; a test that cares about the file reads library.json itself.
  std::size_t saved_takes() { return store().db.recordings.size(); }
};

// A mode this version does not know reads as the default, as the page shows it.
TEST_F(RecordActions, OpenTakesTheRecordModeFromThePreferences) {
  struct Case {
    const char* default_mode;
    RecordMode mode;
  };
  // The match is exact: "Hold_Loop" differs in case only and still falls back to hold_loop, as do
  // "" and "bogus". "reference" is a known preference, but the recorder runs it as continuous.
  for (const Case& c : {Case{"hold_loop", RecordMode::hold_loop}, Case{"continuous", RecordMode::continuous},
                        Case{"reference", RecordMode::continuous}, Case{"", RecordMode::hold_loop},
                        Case{"Hold_Loop", RecordMode::hold_loop}, Case{"bogus", RecordMode::hold_loop}}) {
    // The preference goes through the file: it is saved, then open() builds the studio again from
    // library.json.
    store().db.preferences.default_mode = c.default_mode;
    ASSERT_TRUE(store().save());
    open();
    const LiveSnapshot first = studio().recorder.snapshot();
    EXPECT_EQ(first.mode, c.mode) << c.default_mode;
    // A studio opened in hold_loop stands at 1; taking up continuous counts as one more change and
    // gives 2.
    EXPECT_EQ(first.snapshot_sequence, c.mode == RecordMode::continuous ? 2u : 1u);
    // The preference concerns the recorder alone; the background player stays in hold_loop.
    EXPECT_EQ(studio().background_player.snapshot().mode, RecordMode::hold_loop);
  }
}

TEST_F(RecordActions, HoldAndReleaseSavesTheTakeIntoTheActiveSession) {
  add_session("S");
  store().active_session = "S";
  EXPECT_EQ(action("press"), "recording");
  EXPECT_EQ(action("release"), "loop_playback");
  // Fatal on purpose of the next lines, which index the first take and would read past the end of
  // an empty list.
  ASSERT_EQ(saved_takes(), 1u);
  EXPECT_EQ(store().db.recordings[0]["id"], kClipId);
  EXPECT_EQ(store().db.recordings[0]["session_id"], "S");
  EXPECT_EQ(store().db.sessions[0]["events"][0]["type"], "recording.saved");
  EXPECT_EQ(read_file(root() / "audio" / (std::string(kClipId) + ".wav")).value(), "RIFF-fake");
  EXPECT_EQ(studio().last_saved_clip_id, kClipId);
  // Looks for the id in the file, since the checks on store().db would pass without a save.
  EXPECT_NE(read_file(root() / "library.json").value().find(kClipId), std::string::npos);
}

// "finish" ends a hold_loop take in a loop. In continuous mode it starts a take when the recorder
// is idle and ends it with a single playback when it records.
TEST_F(RecordActions, FinishFollowsTheMode) {
  EXPECT_EQ(action("press"), "recording");
  EXPECT_EQ(action("finish"), "loop_playback");
  // The loop has to be stopped first, because the mode can change only while the recorder is idle.
  EXPECT_EQ(action("stop"), "idle");
  EXPECT_EQ(action("continuous"), "idle");
  // "finish" starts a take in continuous mode, without the ended-session check.
  add_session("ended", "ended");
  store().active_session = "ended";
  EXPECT_EQ(action("finish"), "recording");
  // A new id is needed: the same clip is not saved a second time, and the count below would stay
  // at 1.
  recorder_script_->stop_result = ClipSummary{"11111111-2222-4333-8444-555555555555", {}, 10};
  EXPECT_EQ(action("finish"), "playback_once");
  EXPECT_EQ(saved_takes(), 2u);
}

TEST_F(RecordActions, OneSaveForOneClip) {
  ASSERT_EQ(action("press"), "recording");
  ASSERT_EQ(action("release"), "loop_playback");
  // The engine hands back the same clip again: it is not saved twice.
  ASSERT_EQ(action("press"), "recording");
  ASSERT_EQ(action("release"), "loop_playback");
  EXPECT_EQ(saved_takes(), 1u);
  // Repeated releases after the take do nothing.
  ASSERT_EQ(action("release"), "loop_playback");
  EXPECT_EQ(saved_takes(), 1u);
}

TEST_F(RecordActions, CancelSavesNothing) {
  ASSERT_EQ(action("press"), "recording");
  EXPECT_EQ(action("cancel"), "idle");
  EXPECT_EQ(saved_takes(), 0u);
  EXPECT_FALSE(studio().last_saved_clip_id);
  // The fixture starts without a library.json, so its absence shows that the cancelled take caused
  // no save at all.
  EXPECT_FALSE(fs::exists(root() / "library.json"));
}

TEST_F(RecordActions, EndedOrMissingSessionRefusesAStart) {
  add_session("E", "ended");
  store().active_session = "E";
  // An old error is planted to show that a start clears it even when the start is then refused.
  studio().background_error = "old";
  EXPECT_EQ(action("press"), "session_ended");
  EXPECT_FALSE(studio().background_error);
  EXPECT_EQ(recorder_phase(), Phase::idle);
  store().active_session = "gone";
  EXPECT_EQ(action("press"), "session_not_found");
  // Covers both attempts: the session is checked before the audio engine is touched.
  EXPECT_TRUE(recorder_script_->calls.empty());
}

TEST_F(RecordActions, UnknownActionAndShadowingRun) {
  // An unknown action still ends the sequence playback, so the flag is cleared before the name is
  // judged.
  studio().sequence_playing = true;
  EXPECT_EQ(action("jump"), "unknown_action");
  EXPECT_FALSE(studio().sequence_playing);
  // With a reference run under way the refusal comes earlier, and the sequence flag keeps its
  // value.
  studio().reference_run = ReferenceRun{};
  studio().sequence_playing = true;
  EXPECT_EQ(action("press"), "reference_in_progress");
  EXPECT_TRUE(studio().sequence_playing);
}

// The microphone goes away mid-take: the studio's tick ends the take as a stop
// would and says why; the record key let go afterwards changes nothing.
TEST_F(RecordActions, AnInputThatStopsEndsTheTakeAtOnce) {
  constexpr const char* kInterrupted = "audio_input_interrupted: the audio device is not available";
  // One way to start a take, what the backend returns when it is stopped, and the state expected
  // after the interruption.
  struct Case {
    std::string name;
    std::string start;  // the action that starts the take
    bool mini = false;
    std::expected<ClipSummary, std::string> captured = ClipSummary{kClipId, {0.5f}, 1000};
    Phase phase;  // after the tick
    std::size_t saved;
    std::string shown;
  };
  // In the last row the stop itself fails. Its own error is then shown in place of the
  // interruption, the recorder goes idle and no take is saved.
  const Case cases[] = {
      {"hold", "press", false, ClipSummary{kClipId, {0.5f}, 1000}, Phase::loop_playback, 1, kInterrupted},
      {"continuous", "toggle", false, ClipSummary{kClipId, {0.5f}, 1000}, Phase::playback_once, 1, kInterrupted},
      {"mini window", "press", true, ClipSummary{kClipId, {0.5f}, 1000}, Phase::loop_playback, 1, kInterrupted},
      {"nothing captured", "press", false, std::unexpected("audio_input_unavailable"), Phase::idle, 0,
       "audio_input_unavailable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row begins with a reopened studio. The script is reset because the previous row's
    // interruption would end the new take at its first tick, and the reloaded takes are cleared so
    // that the count starts at zero.
    open();
    *recorder_script_ = FakeBackendScript{};
    recorder_script_->stop_result = c.captured;
    store().db.recordings.clear();
    if (c.start == "toggle") {
      ASSERT_EQ(action("continuous"), "idle");
    }
    ASSERT_EQ(action(c.start), "recording");
    studio().mini_origin = c.mini;
    // A tick while the input runs must leave the take alone; this shows that the interruption set
    // below is what ends it.
    ASSERT_TRUE(studio_tick(studio())) << "the input still runs";
    ASSERT_EQ(recorder_phase(), Phase::recording);

    recorder_script_->input_interruption = kInterrupted;
    // The tick that ends the take reports the reason once; the next tick succeeds, while
    // background_error keeps the text.
    EXPECT_EQ(studio_tick(studio()).error(), c.shown);
    EXPECT_EQ(recorder_phase(), c.phase);
    EXPECT_EQ(saved_takes(), c.saved);
    EXPECT_EQ(studio().background_error, c.shown);
    EXPECT_TRUE(studio_tick(studio())) << "nothing more to end";

    // Only a held key is let go later; a take started by "toggle" has no release to come.
    if (c.start == "press") {
      EXPECT_EQ(action("release"), phase_name(c.phase));
      EXPECT_EQ(studio().background_error, c.shown) << "the late release keeps the error";
      EXPECT_EQ(saved_takes(), c.saved);
    }
  }
}

TEST_F(RecordActions, ModeChangeWhilePlayingIsRefused) {
  ASSERT_EQ(action("press"), "recording");
  ASSERT_EQ(action("release"), "loop_playback");
  // The answer is Korean for "the mode can be changed only in Idle"; a looping take counts as
  // busy.
  EXPECT_EQ(action("continuous"), "Idle에서만 모드를 바꿀 수 있습니다");
}

TEST_F(RecordActions, BackgroundTakeLoopsWhileRecordingAndStopsAtAnyAction) {
  add_take(kBackgroundId, 3000);
  studio().background_take_id = kBackgroundId;
  ASSERT_EQ(action("press"), "recording");
  // The order is part of the check: the old playback stops, the new audio is loaded, then the loop
  // starts.
  EXPECT_EQ(background_script_->calls, (std::vector<std::string>{"stop_playback", "load_clip_wav", "play_loop"}));
  EXPECT_EQ(background_script_->loaded_wav, std::string("wav of ") + kBackgroundId);
  EXPECT_EQ(studio().background_player.snapshot().phase, Phase::loop_playback);
  ASSERT_TRUE(studio().background_player.clip());
  // The length comes from the take's record, 3000 here, as the file holds plain text and no real
  // audio.
  EXPECT_EQ(studio().background_player.clip()->duration_ms, 3000u);

  // "stop" is refused while recording, yet the accompaniment is cancelled.
  EXPECT_EQ(action("stop"), "녹음 중에는 재생 중지를 쓸 수 없습니다");
  EXPECT_EQ(studio().background_player.snapshot().phase, Phase::idle);
  EXPECT_EQ(recorder_phase(), Phase::recording);
}

// Three failures with two outcomes: a missing record or a missing file lets the recording go on
// without accompaniment, while an output that cannot play cancels it. The cancels in between
// return the recorder to idle, so that the next press is a start.
TEST_F(RecordActions, BackgroundFailures) {
  studio().background_take_id = kBackgroundId;
  EXPECT_EQ(action("press"), "recording_not_found");
  EXPECT_EQ(recorder_phase(), Phase::recording);  // the take goes on without accompaniment
  ASSERT_EQ(action("cancel"), "idle");

  add_take(kBackgroundId);
  // The record stays and the file goes, which gives another error than the unknown take above.
  fs::remove(root() / "audio" / (std::string(kBackgroundId) + ".wav"));
  EXPECT_EQ(action("press"), "audio_file_missing: No such file or directory (os error 2)");
  EXPECT_EQ(recorder_phase(), Phase::recording);
  ASSERT_EQ(action("cancel"), "idle");

  // The temporary stream closes at the end of the statement, so the file is complete before the
  // next press reads it.
  std::ofstream(root() / "audio" / (std::string(kBackgroundId) + ".wav")) << "wav";
  background_script_->play_result = std::unexpected("audio_output_unavailable");
  EXPECT_EQ(action("press"), "audio_output_unavailable");
  EXPECT_EQ(recorder_phase(), Phase::idle);  // the recorder is cancelled
  EXPECT_EQ(find_recording_value(store().db.recordings, kClipId), nullptr);  // no take saved
}

TEST_F(RecordActions, ATakeWithoutAudioIsNotKept) {
  // The stop succeeds but the clip has no audio to store. Unlike a failed save, this leaves
  // nothing in unsaved_takes, since there is nothing to try again with.
  recorder_script_->wav_result = std::unexpected("audio_capture_empty");
  ASSERT_EQ(action("press"), "recording");
  EXPECT_EQ(action("release"), "audio_capture_empty");
  EXPECT_EQ(recorder_phase(), Phase::loop_playback);
  EXPECT_EQ(saved_takes(), 0u);
  EXPECT_FALSE(studio().last_saved_clip_id);
  EXPECT_TRUE(studio().unsaved_takes.empty());
}

// A finished take that the library cannot store (a full disk, a folder that
// refuses writes) is kept with its audio and stored before the next take
// starts; while storing still fails, no new take starts.
TEST_F(RecordActions, ATakeThatCannotBeSavedIsKeptUntilItCan) {
  recorder_script_->wav_result = std::string("RIFF first");
  // A folder in the place of the file makes the save fail with "Is a directory". This works for an
  // administrator too, who could write past a mere permission bit.
  fs::create_directory(root() / "library.json");
  ASSERT_EQ(action("press"), "recording");
  const std::string refused = "take_not_saved: Is a directory (os error 21)";
  EXPECT_EQ(action("release"), refused);
  EXPECT_EQ(recorder_phase(), Phase::loop_playback);
  EXPECT_EQ(saved_takes(), 0u);
  ASSERT_EQ(studio().unsaved_takes.size(), 1u);
  // A copy taken now, to prove later that the stored record is the one made at the release.
  const Json kept = studio().unsaved_takes[0].record;

  // The engine moves on (a new clip) only once the kept take is stored.
  recorder_script_->wav_result = std::string("RIFF second");
  recorder_script_->stop_result = ClipSummary{kOtherId, {0.5f}, 800};
  EXPECT_EQ(action("stop"), "idle");
  EXPECT_EQ(action("press"), refused);
  // Changing the mode needs no save, so it passes while a take is still waiting.
  ASSERT_EQ(action("continuous"), "idle");
  for (const char* start : {"toggle", "finish"}) {
    EXPECT_EQ(action(start), refused) << start;
    EXPECT_EQ(recorder_phase(), Phase::idle) << start;
  }
  EXPECT_EQ(finish_take_at_exit(studio()).error(), refused);

  fs::remove(root() / "library.json");
  // This one action first stores the waiting take and then starts the next, so the count is 1
  // while the recorder already runs.
  ASSERT_EQ(action("toggle"), "recording");
  ASSERT_EQ(saved_takes(), 1u);
  EXPECT_EQ(store().db.recordings[0], kept);
  // The script has returned "RIFF second" since before this save, so "RIFF first" shows that the
  // audio was kept with the take and not fetched again.
  EXPECT_EQ(read_file(root() / "audio" / (std::string(kClipId) + ".wav")).value_or(""), "RIFF first");
  EXPECT_TRUE(studio().unsaved_takes.empty());
  EXPECT_EQ(action("toggle"), "playback_once");
  EXPECT_EQ(saved_takes(), 2u);
  EXPECT_EQ(read_file(root() / "audio" / (std::string(kOtherId) + ".wav")).value_or(""), "RIFF second");
}

// The program's end tries the kept take once more, after the take being recorded.
TEST_F(RecordActions, TheEndOfTheProgramSavesTheKeptTakeOrSaysWhy) {
  fs::create_directory(root() / "library.json");
  ASSERT_EQ(action("press"), "recording");
  // Ends the take that is still being recorded, then fails to store it and keeps it.
  EXPECT_EQ(finish_take_at_exit(studio()).error(), "take_not_saved: Is a directory (os error 21)");
  ASSERT_EQ(studio().unsaved_takes.size(), 1u);
  EXPECT_EQ(lost_take_text(studio().unsaved_takes[0]),
            "the take " + std::string(kClipId) + " (1.0 s) is lost: it could not be saved: Is a directory (os error 21)");
  fs::remove(root() / "library.json");
  // Nothing is being recorded this time; the call succeeds by storing the kept take.
  EXPECT_TRUE(finish_take_at_exit(studio()));
  EXPECT_EQ(saved_takes(), 1u);
  EXPECT_TRUE(studio().unsaved_takes.empty());
}

TEST_F(RecordActions, PlaybackErrorIsReportedAfterTheTakeIsSaved) {
  // Playback fails only after the take is stored, so the answer is an error although the take is
  // in the library and the recorder is idle.
  recorder_script_->play_result = std::unexpected("audio_output_unavailable");
  ASSERT_EQ(action("press"), "recording");
  EXPECT_EQ(action("release"), "audio_output_unavailable");
  EXPECT_EQ(saved_takes(), 1u);
  EXPECT_EQ(recorder_phase(), Phase::idle);
}

TEST_F(RecordActions, MiniOriginIsClearedWhenTheRecorderStops) {
  ASSERT_EQ(action("press"), "recording");
  studio().mini_origin = true;
  // A second press during a take answers "recording" and must not clear the mark of the mini
  // window.
  ASSERT_EQ(action("press"), "recording");
  EXPECT_TRUE(studio().mini_origin);
  ASSERT_EQ(action("cancel"), "idle");
  EXPECT_FALSE(studio().mini_origin);
}

TEST_F(RecordActions, TakeAudioHelpers) {
  // The id is checked before a path is made from it, so "../library" does not lead out of the
  // audio folder.
  EXPECT_EQ(read_take_audio(studio(), "../library").error(), "invalid_take_id");
  EXPECT_EQ(read_take_audio(studio(), kBackgroundId).error(),
            "audio_file_missing: No such file or directory (os error 2)");
  // A folder under the file's name exists but cannot be read, which is told apart from a missing
  // file.
  fs::create_directory(root() / "audio" / (std::string(kBackgroundId) + ".wav"));
  EXPECT_EQ(read_take_audio(studio(), kBackgroundId).error(), "audio_file_unreadable: Is a directory (os error 21)");

  add_take(kClipId, 2000);
  // A negative length is raised to the smallest one: -5 in the record becomes 1 in the clip.
  store().db.recordings.back()["duration_ms"] = -5;
  ASSERT_TRUE(play_take_clip(studio(), kClipId, true));
  ASSERT_TRUE(studio().recorder.clip());
  EXPECT_EQ(studio().recorder.clip()->duration_ms, 1u);
  EXPECT_EQ(studio().recorder.clip()->waveform, (std::vector<float>{0.25f, 0.75f}));
  EXPECT_EQ(recorder_phase(), Phase::loop_playback);
  // The record and its audio are still there; the deletion mark alone makes the take not found.
  store().db.recordings.back()["deleted_at"] = 5;
  EXPECT_EQ(play_take_clip(studio(), kClipId, false).error(), "recording_not_found");
}

TEST_F(RecordActions, ClearComparisonStopsOnlyTheComparedTake) {
  add_take(kClipId);
  ASSERT_TRUE(play_take_clip(studio(), kClipId, true));
  studio().comparison_queue = {"a", "b"};
  studio().comparison_queue_index = 1;
  // The recorder loops kClipId, which is not the compared take, so clearing empties the queue and
  // resets its index but leaves the playback running.
  studio().comparison_active_id = "other";
  ASSERT_TRUE(clear_comparison(studio()));
  EXPECT_EQ(recorder_phase(), Phase::loop_playback);
  EXPECT_TRUE(studio().comparison_queue.empty());
  EXPECT_EQ(studio().comparison_queue_index, 0u);

  // Now the compared take is the one being played, and the same call stops it.
  studio().comparison_active_id = kClipId;
  ASSERT_TRUE(clear_comparison(studio()));
  EXPECT_EQ(recorder_phase(), Phase::idle);
  EXPECT_FALSE(studio().comparison_active_id);
}

}  // namespace
}  // namespace tonwick
