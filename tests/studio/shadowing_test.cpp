/*
 * Takes a reference run through its stages (reference, ready, recording, playback) and checks what
 * each one leaves behind. Requests enter through handle_tool, time passes by moving clock_, and a
 * stage change that has fallen due shows after the next studio_tick, so tests advance the clock
 * first and tick second. While a run exists its state is in studio().reference_run; once it has
 * ended, that is empty and reference_result holds the outcome. The audio side is scripted:
 * recorder_script_ decides what loading, starting and stopping return, and must be set before the
 * step that uses it.
 */
#include "studio/shadowing.h"
#include "studio/studio_tick.h"
#include "studio/tool_handler.h"

#include "test_support/studio_fixture.h"
#include "util/atomic_file.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

constexpr const char* kReferenceId = "aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee";
// Tests that leave stop_result alone expect this id for the clip a recording hands back. It is not
// in the library until a round has been recorded.
constexpr const char* kFirstTakeId = "67e55044-10b1-426f-9247-bb680e5fe0c8";
constexpr const char* kSecondTakeId = "11111111-2222-4333-8444-555555555555";
// Also the length of a round's recording, since a round records for as long as the reference
// lasts.
constexpr std::uint64_t kReferenceMs = 1500;

class Shadowing : public StudioTest {
 protected:
  // The base set-up comes first because the lines after it use the script, the library and the
  // recorder. The mode is read before any run starts, so that tests can check that it comes back
  // when a run ends.
  void SetUp() override {
    StudioTest::SetUp();
    recorder_script_->finished = std::nullopt;  // playbacks end by the clock
    add_take(kReferenceId, kReferenceMs);
    start_mode_ = studio().recorder.snapshot().mode;
  }

  // The reply's error text, or "ok".
  std::string call(std::string_view name, const Json& arguments = Json::object()) {
    // The last argument marks the caller as local. The local_ tools need it.
    const auto reply = handle_tool(studio(), name, arguments, true);
    return reply ? "ok" : reply.error();
  }

  // Takes the options by value, so the take id added here does not show up in the caller's table
  // of cases. A take_id passed in is overwritten; tests of other ids go through call().
  std::string start(Json options = Json::object()) {
    options["take_id"] = kReferenceId;
    return call("local_reference_start", options);
  }

  std::string control(Json arguments) { return call("local_reference_control", arguments); }

  // Returns void because the ASSERT macros need it. A failure here leaves only this helper, and
  // the calling test goes on.
  void tick() {
    const auto ticked = studio_tick(studio());
    ASSERT_TRUE(ticked) << ticked.error();
  }

  // Lets the clip's length pass, so that a single playback ends, and ticks once.
  void end_playback_and_tick() {
    // The length is read from whichever clip is loaded, so this serves both the reference and the
    // user's own take. Without a loaded clip it fails before moving the clock.
    ASSERT_TRUE(studio().recorder.clip());
    clock_.advance(std::chrono::milliseconds(studio().recorder.clip()->duration_ms));
    tick();
  }

  // Dereferences without a check, so call it only while a run exists. stage() may be called at any
  // time and answers "no run" instead.
  const ReferenceRun& run() { return *studio().reference_run; }
  std::string stage() { return studio().reference_run ? run().stage : "no run"; }
  // Tells which clip the recorder holds, or an empty string for none. Whether it is playing,
  // looping or paused has to be read from the snapshot.
  std::string playing_clip() {
    const auto& clip = studio().recorder.clip();
    return clip ? clip->id : "";
  }

  // From the start to the recording stage of round 1 (gap 0).
  void start_and_record() {
    // Two ticks are needed even with a gap of 0: the first sees the reference end and moves to the
    // ready stage, the second finds the gap over and starts recording.
    ASSERT_EQ(start(Json{{"gap_seconds", 0}}), "ok");
    end_playback_and_tick();
    tick();
    ASSERT_EQ(stage(), "recording");
  }

  // An unknown id makes value() throw, which fails the test. The result refers into the library's
  // list, so use it before another take is added.
  const Json& record(std::string_view id) {
    return store().db.recordings[store().find_recording(id, true).value()];
  }

  RecordMode start_mode_ = RecordMode::hold_loop;
};

// Whole numbers out of range are clamped, while values of the wrong type fall back to the defaults
// of 3 rounds, a 2 s gap and no repetition.
TEST_F(Shadowing, StartReadsItsOptions) {
  struct Case {
    Json options;
    std::uint64_t rounds;
    std::uint64_t gap_seconds;
    bool repeat;
  };
  // Rounds of 0 become 1 and 5000 become 999; a gap of 30 becomes 10. Negative numbers are not
  // clamped: -2 rounds gives the default 3, not 1. Fractional types are refused even when whole,
  // so a gap of 1.0 gives 2, and repeat_playback takes only a real true, not "yes".
  const Case cases[] = {
      {Json::object(), 3, 2, false},
      {Json{{"rounds", 0}, {"gap_seconds", 30}, {"repeat_playback", true}}, 1, 10, true},
      {Json{{"rounds", 5000}, {"gap_seconds", 0}, {"repeat_playback", "yes"}}, 999, 0, false},
      {Json{{"rounds", "4"}, {"gap_seconds", -1}}, 3, 2, false},
      {Json{{"rounds", 2.5}, {"gap_seconds", 1.0}}, 3, 2, false},
      {Json{{"rounds", -2}, {"gap_seconds", 7}}, 3, 7, false},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(start(c.options), "ok") << c.options.dump();
    EXPECT_EQ(run().rounds, c.rounds) << c.options.dump();
    EXPECT_EQ(run().gap_seconds, c.gap_seconds) << c.options.dump();
    EXPECT_EQ(run().repeat_playback, c.repeat) << c.options.dump();
    EXPECT_EQ(run().duration_ms, kReferenceMs);
    // Each case needs its run stopped, or the next start would be refused with
    // recording_in_progress.
    EXPECT_EQ(call("local_reference_stop"), "ok");
  }
}

TEST_F(Shadowing, StartPlaysTheReferenceInContinuousMode) {
  // Leftovers of a sequence and of an earlier run, put here so that the checks below can show that
  // a successful start clears both.
  studio().sequence_playing = true;
  studio().reference_result = Json{{"status", "stopped"}};
  ASSERT_EQ(start(), "ok");
  const LiveSnapshot recorder = studio().recorder.snapshot();
  EXPECT_EQ(recorder.mode, RecordMode::continuous);
  EXPECT_EQ(recorder.phase, Phase::playback_once);
  EXPECT_EQ(playing_clip(), kReferenceId);
  EXPECT_FALSE(studio().sequence_playing);
  EXPECT_FALSE(studio().reference_result);
  EXPECT_EQ(run().stage, "reference");
  EXPECT_EQ(run().voice, "reference");
  EXPECT_EQ(run().round, 1u);
  // The run remembers the mode it replaced, because ending the run has to put it back.
  EXPECT_EQ(run().previous_mode, start_mode_);
  // A second run cannot start while one exists.
  EXPECT_EQ(start(), "recording_in_progress");
}

TEST_F(Shadowing, StartRefusalsChangeNothing) {
  const char* kZeroId = "00000000-0000-4000-8000-000000000001";
  const char* kMissingDurationId = "00000000-0000-4000-8000-000000000002";
  const char* kTextDurationId = "00000000-0000-4000-8000-000000000003";
  // Three unusable lengths: zero, absent and text. They share one error with each other,
  // reference_too_long, although none of them is a long clip.
  add_take(kZeroId, 0);
  add_take(kMissingDurationId);
  store().db.recordings.back().erase("duration_ms");
  add_take(kTextDurationId);
  store().db.recordings.back()["duration_ms"] = "1500";
  struct Case {
    Json arguments;
    const char* error;
  };
  // A take id of blanks counts as missing. kFirstTakeId is well formed but unknown here, as
  // nothing has been recorded yet.
  const Case cases[] = {
      {Json::object(), "missing_take_id"},
      {Json{{"take_id", "   "}}, "missing_take_id"},
      {Json{{"take_id", kFirstTakeId}}, "recording_not_found"},
      {Json{{"take_id", kZeroId}}, "reference_too_long"},
      {Json{{"take_id", kMissingDurationId}}, "reference_too_long"},
      {Json{{"take_id", kTextDurationId}}, "reference_too_long"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call("local_reference_start", c.arguments), c.error) << c.arguments.dump();
  }
  // The reference itself is fine now; the ended session that is active is what refuses the start.
  add_session("S", "ended");
  store().active_session = "S";
  EXPECT_EQ(start(), "session_ended");
  EXPECT_FALSE(studio().reference_run);
  EXPECT_EQ(studio().recorder.snapshot().mode, start_mode_);
  // An empty call list shows that every refusal above came before the recorder was used at all.
  EXPECT_TRUE(recorder_script_->calls.empty());
}

// This failure comes later than the refusals above: the take is accepted and only loading its clip
// fails. The mode is put back and no run remains, but a playing sequence stays stopped.
TEST_F(Shadowing, StartThatCannotPlayRestoresTheRecorder) {
  recorder_script_->load_result = std::unexpected("clip_unreadable");
  studio().sequence_playing = true;
  EXPECT_EQ(start(), "clip_unreadable");
  EXPECT_FALSE(studio().reference_run);
  EXPECT_FALSE(studio().sequence_playing);
  EXPECT_EQ(studio().recorder.snapshot().mode, start_mode_);
  EXPECT_EQ(recorder_phase(), Phase::idle);
}

// With a 1 s gap the first round runs like this: the reference until 1500 ms, ready until 2500 ms,
// recording until 4000 ms, then the own take once. Round 2 starts again with the reference.
TEST_F(Shadowing, RunsItsRoundsOnTheTick) {
  ASSERT_EQ(start(Json{{"rounds", 2}, {"gap_seconds", 1}}), "ok");
  tick();
  EXPECT_EQ(stage(), "reference");  // the reference still plays

  end_playback_and_tick();
  EXPECT_EQ(stage(), "ready");
  // The gap ends at exactly 1000 ms: at 999 ms the stage is still ready, and one more millisecond
  // is enough.
  clock_.advance(999ms);
  tick();
  EXPECT_EQ(stage(), "ready");
  clock_.advance(1ms);
  tick();
  EXPECT_EQ(stage(), "recording");
  EXPECT_EQ(recorder_phase(), Phase::recording);

  // Same edge for the recording: it goes on at 1499 ms and ends at 1500 ms, the length of the
  // reference.
  clock_.advance(std::chrono::milliseconds(kReferenceMs - 1));
  tick();
  EXPECT_EQ(stage(), "recording");
  clock_.advance(1ms);
  tick();
  EXPECT_EQ(stage(), "playback");
  EXPECT_EQ(run().voice, "own");
  EXPECT_EQ(run().takes, std::vector<std::string>{kFirstTakeId});
  EXPECT_EQ(playing_clip(), kFirstTakeId);
  EXPECT_EQ(record(kFirstTakeId)["reference_id"], kReferenceId);
  EXPECT_EQ(record(kFirstTakeId)["reference_round"], 1);
  // Looks in the file on disk, because the checks above would also pass if the round were noted in
  // memory only.
  EXPECT_NE(read_file(root() / "library.json").value().find("reference_round"), std::string::npos);

  end_playback_and_tick();
  EXPECT_EQ(stage(), "reference");
  EXPECT_EQ(run().round, 2u);
  EXPECT_EQ(playing_clip(), kReferenceId);

  // Round 2 must hand back a clip with a new id, since an id the run already has is not taken as a
  // new take. It is set before the recording stops, which is when it is read.
  recorder_script_->stop_result = ClipSummary{kSecondTakeId, {0.5f}, 1500};
  end_playback_and_tick();
  clock_.advance(1s);
  tick();
  clock_.advance(std::chrono::milliseconds(kReferenceMs));
  tick();
  EXPECT_EQ(record(kSecondTakeId)["reference_round"], 2);

  // The own take of round 2 ends here, and with no round left the run completes instead of going
  // back to the reference.
  end_playback_and_tick();
  EXPECT_FALSE(studio().reference_run);
  EXPECT_EQ(studio().reference_result,
            (Json{{"rounds", 2},
                  {"status", "completed"},
                  {"take_id", kReferenceId},
                  {"takes", {kFirstTakeId, kSecondTakeId}}}));
  EXPECT_EQ(studio().recorder.snapshot().mode, start_mode_);
  EXPECT_EQ(recorder_phase(), Phase::idle);
}

// A round's take that the library cannot store ends the run as interrupted and
// is kept with its round, which it carries once it is saved.
TEST_F(Shadowing, ARoundsTakeThatCannotBeSavedIsKeptWithItsRound) {
  // Fixes the id of the coming take, because the next step blocks the file name built from it.
  recorder_script_->stop_result = ClipSummary{kFirstTakeId, {0.5f}, 1500};
  start_and_record();
  // A directory occupies the name of the take's audio file, so writing the file fails.
  std::filesystem::create_directory(root() / "audio" / (std::string(kFirstTakeId) + ".wav"));
  clock_.advance(std::chrono::milliseconds(kReferenceMs));
  tick();
  EXPECT_FALSE(studio().reference_run);
  EXPECT_EQ(studio().reference_result.value()["status"], "interrupted");
  // rfind with position 0 tests for a prefix. With no error the text is empty, the result is npos,
  // and the check fails as it should.
  EXPECT_EQ(studio().background_error.value_or("").rfind("take_not_saved: ", 0), 0u);

  // With the name free again, the kept take can be stored, and the reference and round noted for
  // it must reach its library entry although the run is long over.
  std::filesystem::remove(root() / "audio" / (std::string(kFirstTakeId) + ".wav"));
  ASSERT_TRUE(save_unsaved_takes(studio()));
  EXPECT_EQ(record(kFirstTakeId)["reference_id"], kReferenceId);
  EXPECT_EQ(record(kFirstTakeId)["reference_round"], 1);
}

TEST_F(Shadowing, ASecondSaveOfTheSameClipIsNotTaggedAgain) {
  start_and_record();
  ASSERT_EQ(control(Json{{"action", "finish"}}), "ok");
  // Retry sends round 1 back to its beginning without counting a new round, so recording is again
  // two ticks away.
  ASSERT_EQ(control(Json{{"action", "retry"}}), "ok");
  end_playback_and_tick();
  tick();
  ASSERT_EQ(stage(), "recording");
  EXPECT_EQ(run().round, 1u);
  // The engine hands back the clip it gave before: not a new take.
  ASSERT_EQ(control(Json{{"action", "finish"}}), "ok");
  EXPECT_EQ(run().takes, std::vector<std::string>{kFirstTakeId});
}

TEST_F(Shadowing, RepeatPlaybackLoopsTheOwnTake) {
  ASSERT_EQ(start(Json{{"gap_seconds", 0}, {"repeat_playback", true}}), "ok");
  end_playback_and_tick();
  tick();
  ASSERT_EQ(control(Json{{"action", "finish"}}), "ok");
  EXPECT_EQ(recorder_phase(), Phase::loop_playback);
  EXPECT_EQ(playing_clip(), kFirstTakeId);
  end_playback_and_tick();  // a loop never ends by itself
  EXPECT_EQ(stage(), "playback");

  // Changing the voice swaps the clip but keeps the loop going.
  ASSERT_EQ(control(Json{{"action", "voice"}, {"voice", "reference"}}), "ok");
  EXPECT_EQ(run().voice, "reference");
  EXPECT_EQ(playing_clip(), kReferenceId);
  EXPECT_EQ(recorder_phase(), Phase::loop_playback);

  // Switching repetition off while paused must change the phase to a single playback without
  // resuming it.
  ASSERT_EQ(control(Json{{"action", "pause"}}), "ok");
  ASSERT_EQ(control(Json{{"action", "repeat"}, {"enabled", false}}), "ok");
  const LiveSnapshot recorder = studio().recorder.snapshot();
  EXPECT_EQ(recorder.phase, Phase::playback_once);
  EXPECT_TRUE(recorder.paused);
  EXPECT_FALSE(run().repeat_playback);
}

TEST_F(Shadowing, ArgumentErrorsKeepTheRun) {
  ASSERT_EQ(start(), "ok");
  struct Case {
    Json arguments;
    const char* error;
  };
  // An absent or unknown action gets the same error as a known one in the wrong stage: ready, next
  // and finish do not fit while the reference plays.
  const Case in_reference[] = {
      {Json::object(), "invalid_reference_action"},
      {Json{{"action", "jump"}}, "invalid_reference_action"},
      {Json{{"action", "ready"}}, "invalid_reference_action"},
      {Json{{"action", "next"}}, "invalid_reference_action"},
      {Json{{"action", "finish"}}, "invalid_reference_action"},
  };
  for (const Case& c : in_reference) EXPECT_EQ(control(c.arguments), c.error) << c.arguments.dump();
  EXPECT_EQ(stage(), "reference");

  end_playback_and_tick();
  tick();  // gap 2 s not over
  ASSERT_EQ(stage(), "ready");
  // Cuts the wait short: the clock has not moved since the gap began, yet after one tick there is
  // a recording to finish.
  ASSERT_EQ(control(Json{{"action", "ready"}}), "ok");
  tick();
  ASSERT_EQ(control(Json{{"action", "finish"}}), "ok");
  ASSERT_EQ(stage(), "playback");
  const Case in_playback[] = {
      {Json{{"action", "ready"}}, "invalid_reference_action"},
      {Json{{"action", "voice"}}, "missing_voice"},
      {Json{{"action", "voice"}, {"voice", "mine"}}, "invalid_voice"},
      {Json{{"action", "repeat"}, {"enabled", "on"}}, "invalid_setting"},
  };
  // Voice and repeat are valid actions here, so their own arguments are checked and named in the
  // error. The checks below show that a refused value changes nothing.
  for (const Case& c : in_playback) EXPECT_EQ(control(c.arguments), c.error) << c.arguments.dump();
  EXPECT_EQ(stage(), "playback");
  EXPECT_EQ(run().voice, "own");
  EXPECT_FALSE(run().repeat_playback);
}

TEST_F(Shadowing, OtherControlErrorsInterruptTheRun) {
  ASSERT_EQ(start(), "ok");
  // Stops the playback without telling the run, so that pausing finds nothing to pause. Unlike a
  // bad argument, such an error ends the run as interrupted and restores the mode.
  ASSERT_TRUE(studio().recorder.stop_playback());
  EXPECT_EQ(control(Json{{"action", "pause"}}), "no_active_playback");
  EXPECT_FALSE(studio().reference_run);
  EXPECT_EQ(studio().reference_result.value()["status"], "interrupted");
  EXPECT_EQ(studio().recorder.snapshot().mode, start_mode_);
  EXPECT_EQ(control(Json{{"action", "pause"}}), "reference_not_running");
}

TEST_F(Shadowing, NextAfterTheLastRoundCompletesTheRun) {
  ASSERT_EQ(start(Json{{"rounds", 1}, {"gap_seconds", 0}}), "ok");
  end_playback_and_tick();
  tick();
  ASSERT_EQ(control(Json{{"action", "finish"}}), "ok");
  // The only round is over, so next finishes the run with the status completed rather than
  // interrupted or stopped.
  ASSERT_EQ(control(Json{{"action", "next"}}), "ok");
  EXPECT_FALSE(studio().reference_run);
  EXPECT_EQ(studio().reference_result.value()["status"], "completed");
  EXPECT_EQ(studio().reference_result.value()["rounds"], 1);
}

TEST_F(Shadowing, StopStatusAndTheTakeBeingRecorded) {
  EXPECT_EQ(call("local_reference_stop"), "ok");  // no run: just the snapshot
  EXPECT_FALSE(studio().reference_result);

  ASSERT_EQ(start(), "ok");
  // Only a real true marks the stop as an interruption; the text "yes" counts as a plain stop.
  EXPECT_EQ(call("local_reference_stop", Json{{"interrupted", "yes"}}), "ok");
  EXPECT_EQ(studio().reference_result.value()["status"], "stopped");

  start_and_record();
  // Stopping in the middle of a recording keeps what was recorded: the take is stored, tagged and
  // listed. The result's rounds is the number asked for, here the default 3, not the one round
  // begun.
  EXPECT_EQ(call("local_reference_stop", Json{{"interrupted", true}}), "ok");
  EXPECT_EQ(studio().reference_result,
            (Json{{"rounds", 3},
                  {"status", "interrupted"},
                  {"take_id", kReferenceId},
                  {"takes", {kFirstTakeId}}}));
  EXPECT_EQ(record(kFirstTakeId)["reference_id"], kReferenceId);
  EXPECT_EQ(recorder_phase(), Phase::idle);
  EXPECT_EQ(studio().recorder.snapshot().mode, start_mode_);
}

TEST_F(Shadowing, FocusLossInterruptsOutsideThePlaybackStage) {
  start_and_record();
  ASSERT_EQ(control(Json{{"action", "finish"}}), "ok");
  // In the playback stage the call succeeds and leaves the run alone. After the retry below, the
  // same call ends it.
  ASSERT_TRUE(interrupt_reference_run(studio()));
  EXPECT_EQ(stage(), "playback");

  ASSERT_EQ(control(Json{{"action", "retry"}}), "ok");
  ASSERT_TRUE(interrupt_reference_run(studio()));
  EXPECT_FALSE(studio().reference_run);
  EXPECT_EQ(studio().reference_result.value()["status"], "interrupted");
  ASSERT_TRUE(interrupt_reference_run(studio()));  // nothing left to interrupt
}

TEST_F(Shadowing, AnInputThatStopsEndsTheRoundAsAnInterruption) {
  start_and_record();
  recorder_script_->input_interruption = "audio_input_interrupted: the audio device is not available";
  // Ticks directly instead of through tick(), because here the tick itself must return the error.
  // The same text also goes to background_error, and the audio recorded so far is kept as a take.
  const auto ticked = studio_tick(studio());
  EXPECT_EQ(ticked.error(), "audio_input_interrupted: the audio device is not available");
  EXPECT_FALSE(studio().reference_run);
  EXPECT_EQ(studio().reference_result.value()["status"], "interrupted");
  EXPECT_EQ(studio().reference_result.value()["takes"], Json::array({kFirstTakeId}));
  EXPECT_EQ(record(kFirstTakeId)["reference_id"], kReferenceId);
  EXPECT_EQ(studio().background_error, "audio_input_interrupted: the audio device is not available");
  EXPECT_EQ(recorder_phase(), Phase::idle);
}

TEST_F(Shadowing, AFailingTickStepEndsTheRunAndShowsTheError) {
  ASSERT_EQ(start(Json{{"gap_seconds", 0}}), "ok");
  end_playback_and_tick();
  // Set after the tick that ended the reference, so that the failure hits the start of the
  // recording. The tick still succeeds; the error shows only in background_error.
  recorder_script_->start_result = std::unexpected("audio_input_start_failed: no device");
  tick();
  EXPECT_FALSE(studio().reference_run);
  EXPECT_EQ(studio().background_error, "audio_input_start_failed: no device");
  EXPECT_EQ(studio().reference_result.value()["status"], "interrupted");
  // The next tool call clears the error.
  EXPECT_EQ(call("local_view"), "ok");
  EXPECT_FALSE(studio().background_error);
}

TEST_F(Shadowing, AReferenceGoneMidRunInterruptsIt) {
  start_and_record();
  ASSERT_EQ(control(Json{{"action", "finish"}}), "ok");
  // The reference has already played once. Its file is needed again when the own take ends and
  // round 2 wants to play it.
  std::filesystem::remove(root() / "audio" / (std::string(kReferenceId) + ".wav"));
  end_playback_and_tick();
  EXPECT_FALSE(studio().reference_run);
  EXPECT_TRUE(studio().background_error.value().starts_with("audio_file_missing: "));
}

TEST_F(Shadowing, NoAccompanimentUnderARepetition) {
  const char* kBackgroundId = "bbbbbbbb-bbbb-4bbb-8bbb-bbbbbbbbbbbb";
  add_take(kBackgroundId);
  studio().background_take_id = kBackgroundId;
  start_and_record();
  // No call reached the background player from the start through the recording, although a
  // background take is chosen. The choice itself is kept.
  EXPECT_TRUE(background_script_->calls.empty());
  EXPECT_EQ(studio().background_take_id, kBackgroundId);
}

}  // namespace
}  // namespace tonwick
