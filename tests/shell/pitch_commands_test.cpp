/*
 * Covers voice pitch analysis of stored takes and the live pitch monitor, both driven through
 * commands. Analysis claims a shared analyzer before its job runs and must give it back on success
 * and on failure, which the tests read from its busy flag. The monitor depends on the window, on
 * the recorder's state and on two locks, so separate tests poison one lock at a time and see which
 * commands still answer. The last test runs those commands from several threads at once to
 * exercise the lock order.
 */
#include "shell/pitch_commands.h"

#include "shell/command_fixture.h"
#include "test_support/audio_fixtures.h"
#include "test_support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

// Both ids are well-formed UUIDs, so a refusal for one of them concerns the take and not the shape
// of the id.
constexpr const char* kTakeA = "11111111-1111-4111-8111-111111111111";
constexpr const char* kTakeB = "22222222-2222-4222-8222-222222222222";

// The tone is 9600 frames at 48000 Hz, so it lasts 9600 / 48000 = 0.2 seconds, the duration the
// contour test expects. Format tag 3 marks IEEE float samples, which is why the image declares 32
// bits.
std::string tone_wav() {
  return testing::wav_image({.format_tag = 3, .channels = 1, .rate = 48000, .bits = 32},
                            testing::float_samples(testing::sine(220.0, 48000, 9600)));
}


Json pitch_monitor(bool enabled) { return {{"enabled", enabled}, {"inputId", ""}}; }

class PitchCommandsTest : public CommandTest {};

TEST_F(PitchCommandsTest, AnalysisAnswersTheTakesContour) {
  add_take(kTakeA, tone_wav());
  const Json contour = answer_json(call("analyze_voice_pitch", {{"takeId", kTakeA}}));
  EXPECT_EQ(contour["take_id"], kTakeA);
  EXPECT_DOUBLE_EQ(contour["duration"].get<double>(), 0.2);
  EXPECT_FALSE(contour["points"].empty());
  EXPECT_FALSE(state->pitch_analyzer->busy());
}

TEST_F(PitchCommandsTest, TakesThatCannotBeFoundAreUnavailableAndLeaveTheAnalyzerFree) {
  add_take(kTakeB, tone_wav(), /*deleted=*/true);
  // Four ways to miss: an id that was not added, a take marked deleted, text that is no UUID, and
  // a path that points out of the folder. They share one code, so the caller cannot tell them
  // apart.
  for (const char* take : {kTakeA, kTakeB, "not-a-uuid", "../library"}) {
    EXPECT_EQ(error_of(call("analyze_voice_pitch", {{"takeId", take}})), "pitch_unavailable") << take;
    // A claim leaked on an error path would make later analyses answer "pitch_busy".
    EXPECT_FALSE(state->pitch_analyzer->busy()) << take;
  }
}

TEST_F(PitchCommandsTest, APoisonedApplicationLockMakesPitchUnavailable) {
  add_take(kTakeA, tone_wav());
  show_main();
  // The take exists and the main window is visible, so the poisoned lock is the one cause left for
  // the refusals below.
  poison(state->studio);
  EXPECT_EQ(error_of(call("analyze_voice_pitch", {{"takeId", kTakeA}})), "pitch_unavailable");
  EXPECT_EQ(error_of(call("set_voice_pitch_monitor", pitch_monitor(true))), "pitch_unavailable");
  // Switching off needs only the pitch monitor.
  EXPECT_EQ(answer_json(call("set_voice_pitch_monitor", pitch_monitor(false)))["active"], false);
}

// The job pool has one worker, which the test keeps busy, so the first analysis waits in its job.
class PitchBusyTest : public CommandTest {
 protected:
  PitchBusyTest() : CommandTest(BlockingPoolOptions{.max_threads = 1}) {}

  // The claim happens on the thread of the asynchronous call, so the flag has to be polled and not
  // read once.
  bool eventually_busy() {
    return eventually([&] { return state->pitch_analyzer->busy(); });
  }
};

TEST_F(PitchBusyTest, OneAnalysisAtATime) {
  add_take(kTakeA, tone_wav());
  add_take(kTakeB, tone_wav());
  std::promise<void> release_pool;
  // Occupies the single worker until the promise is fulfilled. The shared future keeps the lambda
  // copyable, which a plain future would not.
  auto blocker = jobs.submit([released = release_pool.get_future().share()] { released.wait(); });

  auto first = call_async("analyze_voice_pitch", {{"takeId", kTakeA}});
  ASSERT_TRUE(eventually_busy());
  // The refusal must come without help from the pool: its worker stays blocked until the promise
  // is set below, so a second analysis that queued up would leave this call waiting for good.
  EXPECT_EQ(error_of(call("analyze_voice_pitch", {{"takeId", kTakeB}})), "pitch_busy");

  release_pool.set_value();
  EXPECT_EQ(answer_json(first.get())["take_id"], kTakeA);
  EXPECT_EQ(answer_json(call("analyze_voice_pitch", {{"takeId", kTakeB}}))["take_id"], kTakeB);
  EXPECT_FALSE(state->pitch_analyzer->busy());
}

TEST_F(PitchCommandsTest, SwitchingThePitchMonitorOnNeedsAVisibleMainAndAnIdleRecorder) {
  // A default input is in place, so the refusals below come from the window rule or the recorder
  // and not from a missing device.
  audio_host->add_device({"mic.a", "Mic A", DeviceDirection::input}, {{1, 48000}, SampleFormat::f32});
  audio_host->set_default(DeviceDirection::input, "mic.a");
  EXPECT_EQ(error_of(call("set_voice_pitch_monitor", pitch_monitor(true), "main")), "pitch_unavailable");  // hidden
  show_main();
  EXPECT_EQ(error_of(call("set_voice_pitch_monitor", pitch_monitor(true), "mini")), "pitch_unavailable");

  ASSERT_TRUE(answer_json(call("record_action", {{"action", "press"}})).is_object());
  EXPECT_EQ(error_of(call("set_voice_pitch_monitor", pitch_monitor(true), "main")), "pitch_recording_in_progress");
  // Neither the recording nor the refused switch has opened a stream on the fake host.
  EXPECT_EQ(audio_host->stream_count(), 0U);

  ASSERT_TRUE(answer_json(call("record_action", {{"action", "release"}})).is_object());  // now looping the take
  // Playing the take back in a loop does not count as recording, so the monitor may start now.
  EXPECT_EQ(answer_json(call("set_voice_pitch_monitor", pitch_monitor(true), "main"))["active"], true);
  EXPECT_EQ(answer_json(call("voice_pitch_monitor_live", Json::object(), "mini"))["active"], true);
  EXPECT_EQ(answer_json(call("set_voice_pitch_monitor", pitch_monitor(false), "mini"))["active"], false);
}

TEST_F(PitchCommandsTest, APoisonedPitchMonitorLockAnswersPitchUnavailable) {
  poison(*state->pitch_monitor);
  EXPECT_EQ(error_of(call("voice_pitch_monitor_live")), "pitch_unavailable");
  EXPECT_EQ(error_of(call("set_voice_pitch_monitor", pitch_monitor(false))), "pitch_unavailable");
  // The live reading for the recorder does not go through the pitch monitor's lock.
  EXPECT_TRUE(answer_json(call("voice_pitch_live")).is_object());
}

// Run under ThreadSanitizer too: the pitch monitor lock before the application lock,
// while studio commands take the application lock and a shut-down takes the
// monitor locks one after the other.
class CommandLockOrderTest : public CommandTest {};

TEST_F(CommandLockOrderTest, PitchMonitorSwitchesRaceStudioCommandsAndMonitorShutDowns) {
  audio_host->add_device({"mic.a", "Mic A", DeviceDirection::input}, {{1, 48000}, SampleFormat::f32});
  audio_host->set_default(DeviceDirection::input, "mic.a");
  show_main();
  constexpr int kRounds = 20;
  // The count must equal the number of threads started below. With fewer arrivals the waiting
  // threads would never be released.
  std::latch start(4);
  std::atomic<int> failures = 0;
  // Counts missing replies only. An error reply is fine here, because switching on may meet a
  // recording in progress, depending on timing.
  auto expect_answer = [&](const std::optional<CommandReply>& reply) {
    if (!reply) ++failures;
  };

  std::vector<std::jthread> threads;
  threads.emplace_back([&] {
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) {
      // Even rounds switch on and odd rounds switch off, so the last round, 19, leaves the monitor
      // off. The recorder thread ends on "release" in the same way.
      expect_answer(call("set_voice_pitch_monitor", pitch_monitor(i % 2 == 0)));
      expect_answer(call("voice_pitch_monitor_live"));
    }
  });
  threads.emplace_back([&] {
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) {
      expect_answer(call("record_action", {{"action", i % 2 == 0 ? "press" : "release"}}));
      expect_answer(call("voice_pitch_live"));
      expect_answer(call("overview"));
    }
  });
  threads.emplace_back([&] {
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) {
      expect_answer(call("set_mic_monitor", {{"enabled", false}, {"inputId", ""}, {"outputId", ""}}));
      expect_answer(call("mic_monitor_status"));
    }
  });
  threads.emplace_back([&] {
    start.arrive_and_wait();
    for (int i = 0; i < kRounds; ++i) {
      // The monitors' shut-down: the pitch monitor, then, after releasing it, the microphone monitor.
      if (auto pitch = state->pitch_monitor->lock()) (*pitch)->stop();
      // The guard in the first if statement dies with that statement, so this thread does not hold
      // both monitor locks together.
      if (auto monitor = state->mic_monitor->lock()) (*monitor)->stop();
    }
  });
  // Destroying the jthreads joins them, so the counter is final when it is read. A deadlock would
  // show as a hang here.
  threads.clear();
  EXPECT_EQ(failures.load(), 0);
  // A command that threw while holding the application lock would have left it poisoned.
  EXPECT_FALSE(state->studio.poisoned());
}

}  // namespace
}  // namespace tonwick
