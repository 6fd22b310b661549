/*
 * Drives SessionMachine with a scripted backend and a manual clock. A test brings the machine into
 * a mode and phase, performs an operation, then compares the result, the next snapshot and the
 * backend calls recorded so far. The fixture and the fake backend share one script object, through
 * which tests set answers and read calls. A table covers phase changes and refusal messages,
 * single tests cover call order, failures, pausing and loop counting, and the last ones check
 * display_waveform alone. Snapshots are not passive: taking one is what ends a single playback
 * that has run out.
 */
#include "session/machine.h"

#include "test_support/fake_backend.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

class Machine : public ::testing::Test {
 protected:
  // The script and clock are declared above the machine, so both exist when this initializer hands
  // them over, and both outlive the machine.
  Machine() : machine_(std::make_unique<FakeBackend>(script_), clock_) {}

  // Brings a fresh machine into `phase` in `mode` through the ordinary operations.
  void enter(RecordMode mode, Phase phase) {
    // The mode has to be set first, because the machine refuses a mode change outside idle. For
    // the same reason a test must bring the machine back to idle before it calls this a second
    // time. A failed ASSERT in here leaves this helper but does not end the calling test.
    ASSERT_TRUE(machine_.set_mode(mode));
    const bool hold = mode == RecordMode::hold_loop;
    switch (phase) {
      case Phase::idle:
        break;
      case Phase::recording:
        ASSERT_TRUE(hold ? machine_.press() : machine_.toggle());
        break;
      case Phase::loop_playback:
        // play_clip reaches the playback phases in either mode, so the table can start from
        // continuous mode with a loop running, which toggling alone does not produce: toggle ends
        // a recording in playback_once.
        ASSERT_TRUE(machine_.play_clip(clip(), "wav", true));
        break;
      case Phase::playback_once:
        ASSERT_TRUE(machine_.play_clip(clip(), "wav", false));
        break;
    }
    ASSERT_EQ(machine_.snapshot().phase, phase);
    // Drops the calls made on the way into the phase, so a test sees those of its own operation
    // alone.
    script_->calls.clear();
  }

  // The defaults matter to the tests: one pass lasts 1000 ms, which sets when a single playback
  // ends and how loops are counted, and the waveform has a single point.
  static ClipSummary clip(std::uint64_t duration_ms = 1000, std::vector<float> waveform = {0.5f}) {
    return ClipSummary{"11111111-2222-4333-8444-555555555555", std::move(waveform), duration_ms};
  }

  std::shared_ptr<FakeBackendScript> script_ = std::make_shared<FakeBackendScript>();
  ManualClock clock_;
  SessionMachine machine_;
};

// The order must match the name array in describe(), which is indexed by the enumerator's value.
enum class Action { press, release, toggle, stop, cancel, set_other_mode };

struct Transition {
  RecordMode mode;
  Phase from;
  Action action;
  // The phase expected afterwards, on failure too: a refused action lists the phase it started
  // from.
  Phase to;
  const char* error;  // nullptr: success
};

std::string describe(const Transition& t) {
  const char* actions[] = {"press", "release", "toggle", "stop", "cancel", "set_other_mode"};
  return std::string(record_mode_name(t.mode)) + " " + std::string(phase_name(t.from)) + " " +
         actions[static_cast<int>(t.action)];
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Transition. Without it a failing case would be printed as raw bytes.
void PrintTo(const Transition& t, std::ostream* out) { *out << describe(t); }

class MachineTransitions : public Machine, public ::testing::WithParamInterface<Transition> {};

TEST_P(MachineTransitions, ResultingPhaseAndMessage) {
  const Transition& t = GetParam();
  enter(t.mode, t.from);
  SessionMachine::Result result;
  switch (t.action) {
    case Action::press: result = machine_.press(); break;
    case Action::release: result = machine_.release(); break;
    case Action::toggle: result = machine_.toggle(); break;
    case Action::stop: result = machine_.stop_playback(); break;
    case Action::cancel: result = machine_.cancel(); break;
    case Action::set_other_mode:
      result = machine_.set_mode(t.mode == RecordMode::hold_loop ? RecordMode::continuous : RecordMode::hold_loop);
      break;
  }
  if (t.error) {
    ASSERT_FALSE(result) << describe(t);
    EXPECT_EQ(result.error(), t.error) << describe(t);
  } else {
    ASSERT_TRUE(result) << describe(t) << ": " << result.error();
    EXPECT_EQ(result->phase, t.to) << describe(t);
  }
  // Checked for refused actions as well, since an error result carries no phase. The clock has not
  // moved, so this snapshot does not end a playback by time.
  EXPECT_EQ(machine_.snapshot().phase, t.to) << describe(t);
}

constexpr auto H = RecordMode::hold_loop;
constexpr auto C = RecordMode::continuous;
constexpr auto I = Phase::idle;
constexpr auto R = Phase::recording;
constexpr auto L = Phase::loop_playback;
constexpr auto O = Phase::playback_once;
// The messages are compared as exact text, so a change of wording in the machine must be repeated
// here.
constexpr const char* kHoldOnly = "Hold 모드는 Hold & Loop에서만 사용합니다";
constexpr const char* kWait = "재생이 끝날 때까지 기다리거나 중지하세요";
constexpr const char* kToggleOnly = "Continuous 토글은 Continuous 모드에서만 사용합니다";
constexpr const char* kStopFirst = "재생 중에는 중지 후 다시 녹음하세요";
constexpr const char* kNoStop = "녹음 중에는 재생 중지를 쓸 수 없습니다";
constexpr const char* kIdleOnly = "Idle에서만 모드를 바꿀 수 있습니다";

// A row reads mode, starting phase, action, resulting phase, error. For example {H, O, press, O,
// kWait} says that a press during single playback in hold mode is refused with kWait and the
// playback phase stays. Mode, phase and action together must be unique, because the test name is
// built from them.
INSTANTIATE_TEST_SUITE_P(
    Table, MachineTransitions,
    ::testing::Values(
        // hold-and-loop
        Transition{H, I, Action::press, R, nullptr}, Transition{H, R, Action::press, R, nullptr},
        Transition{H, L, Action::press, R, nullptr}, Transition{H, O, Action::press, O, kWait},
        Transition{H, I, Action::release, I, nullptr}, Transition{H, R, Action::release, L, nullptr},
        Transition{H, L, Action::release, L, nullptr}, Transition{H, O, Action::release, O, nullptr},
        Transition{H, I, Action::toggle, I, kToggleOnly}, Transition{H, R, Action::toggle, R, kToggleOnly},
        Transition{H, I, Action::stop, I, nullptr}, Transition{H, R, Action::stop, R, kNoStop},
        Transition{H, L, Action::stop, I, nullptr}, Transition{H, O, Action::stop, I, nullptr},
        Transition{H, I, Action::cancel, I, nullptr}, Transition{H, R, Action::cancel, I, nullptr},
        Transition{H, L, Action::cancel, I, nullptr}, Transition{H, O, Action::cancel, I, nullptr},
        Transition{H, I, Action::set_other_mode, I, nullptr}, Transition{H, R, Action::set_other_mode, R, kIdleOnly},
        Transition{H, L, Action::set_other_mode, L, kIdleOnly},
        // continuous
        Transition{C, I, Action::press, I, kHoldOnly}, Transition{C, R, Action::release, R, kHoldOnly},
        Transition{C, I, Action::toggle, R, nullptr}, Transition{C, R, Action::toggle, O, nullptr},
        Transition{C, L, Action::toggle, L, kStopFirst}, Transition{C, O, Action::toggle, O, kStopFirst},
        Transition{C, R, Action::stop, R, kNoStop}, Transition{C, O, Action::stop, I, nullptr},
        Transition{C, R, Action::cancel, I, nullptr}, Transition{C, O, Action::set_other_mode, O, kIdleOnly}),
    [](const ::testing::TestParamInfo<Transition>& info) {
      // GoogleTest accepts letters, digits and underscores in a parameter name, so the spaces that
      // describe() puts between the words have to be replaced.
      std::string name = describe(info.param);
      for (char& c : name) {
        if (c == ' ') c = '_';
      }
      return name;
    });

TEST_F(Machine, NewMachine) {
  const LiveSnapshot first = machine_.snapshot();
  EXPECT_EQ(first.snapshot_sequence, 1u);
  EXPECT_EQ(first.phase, Phase::idle);
  EXPECT_EQ(first.mode, RecordMode::hold_loop);
  EXPECT_EQ(first.audio_backend, "mic+play");
  EXPECT_EQ(first.hint, "눌러서 말하기");
  EXPECT_EQ(first.waveform_sample_ms, 50.0);
  // Taking a snapshot advances the sequence even when nothing else has changed: 1 for the first, 2
  // here.
  EXPECT_EQ(machine_.snapshot().snapshot_sequence, 2u);
}

TEST_F(Machine, IdleReportsNothingHoweverLong) {
  clock_.advance(10min);
  const LiveSnapshot s = machine_.snapshot();
  // Elapsed time belongs to a recording or playback, so ten minutes on the clock leave it at 0 in
  // idle.
  EXPECT_EQ(s.elapsed_ms, 0u);
  EXPECT_TRUE(s.waveform.empty());
  EXPECT_EQ(s.loop_count, 0u);
}

TEST_F(Machine, RecordingShowsTheMeter) {
  enter(RecordMode::hold_loop, Phase::recording);
  clock_.advance(1234ms);
  const LiveSnapshot s = machine_.snapshot();
  EXPECT_EQ(s.elapsed_ms, 1234u);
  // The test scripts no meter values, so the waveform, level and sequence expected here rest on
  // the fake's defaults.
  EXPECT_EQ(s.waveform, (std::vector<float>{0.25f, 0.5f}));
  EXPECT_EQ(s.input_level, 0.5f);
  EXPECT_EQ(s.waveform_sequence, 7u);
  // The epoch moves from 0 to 1 with the first capture that starts. A failed start leaves it at 0,
  // as FailedStartsAndStops shows.
  EXPECT_EQ(s.waveform_epoch, 1u);
  EXPECT_FALSE(s.clip);
  EXPECT_EQ(s.hint, "손을 떼면 바로 듣기");
}

TEST_F(Machine, ReleaseStopsCaptureThenLoopsTheNewClip) {
  enter(RecordMode::hold_loop, Phase::recording);
  const auto s = machine_.release();
  ASSERT_TRUE(s);
  // Capture has to stop first, because stopping it yields the clip that the loop then plays.
  EXPECT_EQ(script_->calls, (std::vector<std::string>{"stop_recording", "play_loop"}));
  ASSERT_TRUE(s->clip);
  EXPECT_EQ(s->clip->id, script_->stop_result->id);
  EXPECT_EQ(s->hint, "반복 재생 중 \u00B7 중지 또는 다시");
}

TEST_F(Machine, PressDuringLoopStopsItBeforeCapturing) {
  enter(RecordMode::hold_loop, Phase::loop_playback);
  ASSERT_TRUE(machine_.press());
  EXPECT_EQ(script_->calls, (std::vector<std::string>{"stop_playback", "start_recording"}));
  // The clip of the old loop is given up once the capture has started, so a press leaves nothing
  // to play until the release.
  EXPECT_FALSE(machine_.clip());
}

TEST_F(Machine, FailedStartsAndStops) {
  // A failed capture start from a loop leaves the loop stopped but the phase as it was.
  enter(RecordMode::hold_loop, Phase::loop_playback);
  script_->start_result = std::unexpected("audio_input_unavailable");
  EXPECT_EQ(machine_.press().error(), "audio_input_unavailable");
  // The phase is written after the capture has started, so the error path leaves it alone although
  // the backend's playback was already stopped.
  EXPECT_EQ(machine_.snapshot().phase, Phase::loop_playback);
  EXPECT_EQ(machine_.snapshot().waveform_epoch, 0u);

  // A failed stop leaves the machine idle without a clip.
  script_->start_result = {};
  // The phase is still loop_playback here, and a press from it works again once the backend can
  // start.
  ASSERT_TRUE(machine_.press());
  script_->stop_result = std::unexpected("audio_capture_empty");
  EXPECT_EQ(machine_.release().error(), "audio_capture_empty");
  EXPECT_EQ(machine_.snapshot().phase, Phase::idle);
  // The press emptied the clip and the failed stop gave no new one.
  EXPECT_FALSE(machine_.clip());

  // A failed playback after a good stop leaves it idle holding the new clip.
  script_->stop_result = clip(700);
  script_->play_result = std::unexpected("audio_output_unavailable");
  ASSERT_TRUE(machine_.press());
  EXPECT_EQ(machine_.release().error(), "audio_output_unavailable");
  EXPECT_EQ(machine_.snapshot().phase, Phase::idle);
  ASSERT_TRUE(machine_.clip());
  // 700 differs from the default 1000, which proves that the clip came from this stop.
  EXPECT_EQ(machine_.clip()->duration_ms, 700u);
}

TEST_F(Machine, PlayClipFailuresKeepThePhase) {
  enter(RecordMode::hold_loop, Phase::loop_playback);
  script_->load_result = std::unexpected("audio_file_unreadable");
  EXPECT_EQ(machine_.play_clip(clip(), "bad", false).error(), "audio_file_unreadable");
  // The running playback is stopped before the new clip is loaded, so a load failure comes too
  // late to keep the old sound going, while the phase is left as it was.
  EXPECT_EQ(script_->calls.front(), "stop_playback");
  EXPECT_EQ(machine_.snapshot().phase, Phase::loop_playback);

  // Back to idle, since enter() sets the mode and that is refused in any other phase.
  ASSERT_TRUE(machine_.stop_playback());
  enter(RecordMode::hold_loop, Phase::recording);
  EXPECT_EQ(machine_.play_clip(clip(), "wav", true).error(), "recording_in_progress");
  // The recording check comes before any backend call, so a refused play_clip cannot disturb the
  // capture.
  EXPECT_TRUE(script_->calls.empty());
}

TEST_F(Machine, CancelDiscardsTheTakeAndKeepsTheOldClip) {
  enter(RecordMode::hold_loop, Phase::loop_playback);
  ASSERT_TRUE(machine_.press());  // capture empties the clip
  machine_.cancel();
  // Looks at the last call only, because the press before it has already added its own
  // stop_playback and start_recording.
  EXPECT_EQ(script_->calls.back(), "stop_recording");
  EXPECT_FALSE(machine_.clip());
  EXPECT_EQ(machine_.snapshot().phase, Phase::idle);
}

TEST_F(Machine, SinglePlaybackEndsAtTheNextSnapshot) {
  enter(RecordMode::continuous, Phase::playback_once);
  script_->finished = true;
  EXPECT_TRUE(script_->calls.empty());  // not before the snapshot
  // The snapshot asks the backend whether playback has finished, stops it and moves to idle before
  // it fills in the phase, so the caller sees idle at once.
  const LiveSnapshot s = machine_.snapshot();
  EXPECT_EQ(s.phase, Phase::idle);
  EXPECT_EQ(script_->calls, std::vector<std::string>{"stop_playback"});
}

TEST_F(Machine, SinglePlaybackEndsByTheClockWhenTheEngineCannotTell) {
  enter(RecordMode::continuous, Phase::playback_once);
  // An empty answer means the backend cannot say, so the machine compares elapsed time with the
  // clip's 1000 ms: at 999 it still plays, at exactly 1000 it is over.
  script_->finished = std::nullopt;
  clock_.advance(999ms);
  EXPECT_EQ(machine_.snapshot().phase, Phase::playback_once);
  clock_.advance(1ms);
  EXPECT_EQ(machine_.snapshot().phase, Phase::idle);
}

TEST_F(Machine, PausedSinglePlaybackNeverEnds) {
  enter(RecordMode::continuous, Phase::playback_once);
  ASSERT_TRUE(machine_.pause_playback());
  script_->finished = true;
  // Neither sign of an end counts while paused: the backend reports finished and the clock is an
  // hour past a one-second clip, yet the phase stays.
  clock_.advance(1h);
  const LiveSnapshot s = machine_.snapshot();
  EXPECT_EQ(s.phase, Phase::playback_once);
  EXPECT_TRUE(s.paused);
}

TEST_F(Machine, LoopCountAndElapsedFollowThePosition) {
  enter(RecordMode::hold_loop, Phase::loop_playback);
  script_->position = 2500ms;
  LiveSnapshot s = machine_.snapshot();
  EXPECT_EQ(s.elapsed_ms, 2500u);
  // The count is the pass being played, starting at 1: 2500 / 1000 gives 2 full passes, plus 1
  // makes 3.
  EXPECT_EQ(s.loop_count, 3u);
  // The one-point waveform of the clip is stretched to the fixed 48 display points.
  EXPECT_EQ(s.waveform.size(), 48u);

  // Without a position the clock counts.
  script_->position.reset();
  // The clock had not moved since playback began, so the fallback measures exactly 1500 ms, and
  // 1500 / 1000 + 1 gives 2.
  clock_.advance(1500ms);
  s = machine_.snapshot();
  EXPECT_EQ(s.elapsed_ms, 1500u);
  EXPECT_EQ(s.loop_count, 2u);
}

TEST_F(Machine, ZeroLengthClipCountsAsOneMillisecond) {
  ASSERT_TRUE(machine_.play_clip(clip(0), "wav", true));
  script_->position = 41ms;
  // A duration of 0 is taken as 1 ms, which avoids a division by zero: 41 / 1 + 1 = 42.
  EXPECT_EQ(machine_.snapshot().loop_count, 42u);
}

TEST_F(Machine, PauseAndResume) {
  enter(RecordMode::hold_loop, Phase::loop_playback);
  EXPECT_TRUE(machine_.resume_playback());  // not paused: nothing to do
  EXPECT_TRUE(script_->calls.empty());

  clock_.advance(700ms);
  ASSERT_TRUE(machine_.pause_playback());  // the engine cannot tell: the clock gives 700 ms
  EXPECT_EQ(script_->calls, std::vector<std::string>{"pause_playback"});
  ASSERT_TRUE(machine_.pause_playback());  // already paused
  EXPECT_EQ(script_->calls.size(), 1u);
  clock_.advance(5s);
  // The five seconds spent paused are left out: elapsed time stays frozen at the pause position.
  EXPECT_EQ(machine_.snapshot().elapsed_ms, 700u);

  script_->resume_result = std::unexpected("audio_output_unavailable");
  EXPECT_EQ(machine_.resume_playback().error(), "audio_output_unavailable");
  // A failed resume keeps the pause and its position, so the second attempt below goes on from the
  // same 700 ms.
  EXPECT_TRUE(machine_.snapshot().paused);

  script_->resume_result = {};
  ASSERT_TRUE(machine_.resume_playback());
  clock_.advance(300ms);
  const LiveSnapshot s = machine_.snapshot();
  EXPECT_FALSE(s.paused);
  // The clock counts on from the frozen position, 700 + 300 = 1000. That is exactly one clip
  // length, so the second pass has begun.
  EXPECT_EQ(s.elapsed_ms, 1000u);
  EXPECT_EQ(s.loop_count, 2u);
}

TEST_F(Machine, PauseUsesTheEnginePositionWhenKnown) {
  enter(RecordMode::hold_loop, Phase::loop_playback);
  script_->position = 4321ms;
  ASSERT_TRUE(machine_.pause_playback());
  // Moves the backend's position after the pause to show that the snapshot uses the 4321 ms stored
  // at the pause and does not ask again.
  script_->position = 9999ms;
  EXPECT_EQ(machine_.snapshot().elapsed_ms, 4321u);
}

TEST_F(Machine, PauseNeedsAPlayback) {
  EXPECT_EQ(machine_.pause_playback().error(), "no_active_playback");
  enter(RecordMode::hold_loop, Phase::recording);
  EXPECT_EQ(machine_.pause_playback().error(), "no_active_playback");
}

TEST(DisplayWaveform, PlaceholderWithoutClipWaveform) {
  // A missing clip and a clip with an empty waveform must give the same placeholder.
  for (const auto& clip : {std::optional<ClipSummary>{}, std::optional<ClipSummary>{ClipSummary{"x", {}, 5}}}) {
    const auto points = display_waveform(clip, 0.25f);
    ASSERT_EQ(points.size(), 48u);
    for (int i = 0; i < 48; ++i) {
      // The second argument shifts the wave, a full turn per 1.0. At 0.25 the angle for i = 0 is a
      // quarter turn, so the first point is 0.18 + 0.22 = 0.40, the highest value possible; the
      // lowest is 0.18.
      const float expected = 0.18f + 0.22f * std::fabs(std::sin(6.2831855f * 0.25f + 0.35f * static_cast<float>(i)));
      EXPECT_FLOAT_EQ(points[i], expected);
    }
  }
}

TEST(DisplayWaveform, HighlightsAroundTheCursor) {
  std::vector<float> w(100);
  for (int i = 0; i < 100; ++i) w[i] = 0.5f;
  w[0] = 0.01f;  // raised to the floor of 0.08
  const auto points = display_waveform(ClipSummary{"x", w, 1000}, 0.0f);
  ASSERT_EQ(points.size(), 48u);
  // The floor is applied before the highlight factor, so the result is 0.108 and not 0.08.
  EXPECT_FLOAT_EQ(points[0], 0.08f * 1.35f);
  // The window is 10 points around cursor 0: k = floor(i * 100 / 48) <= 10 for i <= 5.
  EXPECT_FLOAT_EQ(points[5], 0.5f * 1.35f);
  // Here k = floor(600 / 48) = 12, just outside the window, so the point is dimmed to 0.375.
  EXPECT_FLOAT_EQ(points[6], 0.5f * 0.75f);
  // k is 97 here, three points from the cursor if the waveform were a ring, yet dimmed: the window
  // does not wrap around the end.
  EXPECT_FLOAT_EQ(points[47], 0.5f * 0.75f);
}

TEST(DisplayWaveform, OnePointGivesFortyEightEqualPointsAndClampsAtOne) {
  const auto points = display_waveform(ClipSummary{"x", {0.9f}, 1000}, 0.6f);
  // Each of the 48 points maps to source point 0, which lies inside the window, and 0.9 * 1.35 =
  // 1.215 is cut to 1.
  for (const float point : points) EXPECT_FLOAT_EQ(point, 1.0f);
}

}  // namespace
}  // namespace tonwick
