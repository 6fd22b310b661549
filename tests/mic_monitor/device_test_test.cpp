/*
 * Checks the short test of one microphone or one output, along with its result's JSON and its
 * chime. `run_device_test` blocks until the test is over, so the fixture runs it on a second
 * thread while the test's own thread plays the part of the device through the fake stream. Time is
 * a manual clock: unless a test moves it, the limit is never reached. A test therefore waits for
 * the stream to start, then feeds, drains or breaks it, and only then lets time run out.
 */
#include "mic_monitor/device_test.h"
#include "platform/audio/fake_host.h"
#include "test_support/manual_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <future>
#include <vector>

namespace tonwick {
namespace {

using namespace std::chrono_literals;
using Kind = DeviceTestResult::Kind;

TEST(DeviceTestResultTest, SerializesKindFirst) {
  EXPECT_EQ(serialize_device_test_result({Kind::input, 42}), R"({"kind":"input","peak":42})");
  // An output has no peak to report, so the member is left out and not written as 0.
  EXPECT_EQ(serialize_device_test_result({Kind::output, 0}), R"({"kind":"output"})");
}

TEST(DeviceTestResultTest, PeakIsRoundedPercent) {
  struct Case {
    float peak;
    std::uint8_t percent;
  };
  // 0.004 is 0.4 percent and rounds to 0; 0.006 is 0.6 percent and rounds to 1.
  for (const Case& c : {Case{0.0f, 0}, Case{0.004f, 0}, Case{0.006f, 1}, Case{0.5f, 50}, Case{1.0f, 100}}) {
    EXPECT_EQ(peak_percent(c.peak), c.percent) << c.peak;
  }
}

TEST(MonitorTestChimeTest, TwoFadedNotesOfHalfASecond) {
  const std::vector<float> chime = monitor_test_chime();
  // 24000 samples are half a second at 48000 Hz, so the second note starts at sample 12000; both
  // notes fade in from zero.
  ASSERT_EQ(chime.size(), 24000u);
  EXPECT_EQ(chime[0], 0.0f);
  EXPECT_EQ(chime[12000], 0.0f);
  // With a projection, `max` compares the absolute values but returns the sample itself, which may
  // be negative; hence the `std::abs` in the checks below.
  const float peak = std::ranges::max(chime, {}, [](float x) { return std::abs(x); });
  EXPECT_LE(std::abs(peak), 0.07f);
  EXPECT_GT(std::abs(peak), 0.069f);
}

class DeviceTestTest : public ::testing::Test {
 protected:
  DeviceTestTest() {
    host.add_device({"mic.a", "Mic", DeviceDirection::input}, {{2, 48000}, SampleFormat::i16});
    host.add_device({"out.b", "Speakers", DeviceDirection::output}, {{2, 48000}, SampleFormat::f32});
    host.set_default(DeviceDirection::input, "mic.a");
    host.set_default(DeviceDirection::output, "out.b");
  }

  using Outcome = std::expected<DeviceTestResult, std::string>;

  std::future<Outcome> start(DeviceDirection direction, std::string id) {
    // std::launch::async forces a thread of its own; a deferred call would run only in `get()`,
    // and the wait for its stream would fail.
    return std::async(std::launch::async,
                      [this, direction, id] { return run_device_test(host, direction, id, clock); });
  }

  // Lets the test's clock run until the test has ended: its 2 s run out.
  Outcome when_time_runs_out(std::future<Outcome>& test) {
    while (test.wait_for(10ms) != std::future_status::ready) clock.advance(500ms);
    // `get()` empties the future, so each test can be waited out only once.
    return test.get();
  }

  FakeStream started_stream() {
    // Index 0 is the first stream the host ever built; a second test on the same host has to ask
    // for index 1.
    auto stream = host.wait_for_stream(0, 10s);
    EXPECT_TRUE(stream && stream->wait_started(10s));
    return *stream;
  }

  FakeAudioHost host;
  ManualClock clock;
};

TEST_F(DeviceTestTest, InputReportsTheLoudestSampleAndRefusesASecondTest) {
  auto test = start(DeviceDirection::input, "");
  FakeStream mic = started_stream();
  // Asked once the first test's stream has started, so that test is surely running. The refusal
  // holds across directions: an input under test blocks an output too.
  EXPECT_EQ(run_device_test(host, DeviceDirection::output, "").error(), "monitor_unavailable");
  const std::vector<std::int16_t> frames{16384, 16384, -32768, -32768, 0, 0};
  ASSERT_TRUE(mic.push_input(std::span<const std::int16_t>(frames)));
  // The loudest sample is the negative one: -32768 is full scale, so 100 percent, where 16384
  // alone would give 50.
  EXPECT_EQ(when_time_runs_out(test), (DeviceTestResult{Kind::input, 100}));
}

TEST_F(DeviceTestTest, ASilentInputIsZeroAndAMuteOneFails) {
  auto silent = start(DeviceDirection::input, "mic.a");
  const std::vector<std::int16_t> zeros(8, 0);
  ASSERT_TRUE(started_stream().push_input(std::span<const std::int16_t>(zeros)));
  EXPECT_EQ(when_time_runs_out(silent), (DeviceTestResult{Kind::input, 0}));

  // Nothing is pushed this time. Zeros are a valid peak of 0, but no samples at all by the time
  // limit count as a failed start.
  auto mute = start(DeviceDirection::input, "mic.a");
  EXPECT_EQ(when_time_runs_out(mute).error(), "mic_monitor_input_start_failed");
}

TEST_F(DeviceTestTest, AnInterruptedInputAnswersItsText) {
  auto test = start(DeviceDirection::input, "");
  started_stream().fail({AudioErrorKind::other, "overrun"});
  // The clock is not moved: the stream's error alone ends the test.
  EXPECT_EQ(test.get().error(), "mic_monitor_input_interrupted: overrun");
}

TEST_F(DeviceTestTest, OutputPlaysTheChimeToItsEnd) {
  auto test = start(DeviceDirection::output, "out.b");
  FakeStream speakers = started_stream();
  // The stream starts silent and goes live a moment later: the speakers take
  // what it plays, as a device would, until the test has heard the chime out
  // and closed the stream.
  float peak = 0.0f;
  while (test.wait_for(1ms) != std::future_status::ready) {
    // 4800 samples on two channels are 2400 frames, or 50 ms at 48000 Hz.
    auto played = speakers.pull_output<float>(4800);
    if (!played) break;
    for (const float sample : *played) peak = std::max(peak, std::abs(sample));
  }
  // Just below the chime's own peak of 0.07, so the chime must arrive at full level.
  EXPECT_GT(peak, 0.069f);
  EXPECT_EQ(test.get(), (DeviceTestResult{Kind::output, 0}));
}

TEST_F(DeviceTestTest, AnOutputThatNeverEndsOrBreaksFails) {
  // Nobody pulls from this stream, so the chime is never played out and the time limit ends the
  // test.
  auto silent = start(DeviceDirection::output, "");
  EXPECT_EQ(when_time_runs_out(silent).error(), "mic_monitor_output_start_failed");

  auto broken = start(DeviceDirection::output, "");
  auto stream = host.wait_for_stream(1, 10s);
  ASSERT_TRUE(stream && stream->wait_started(10s));
  stream->fail({AudioErrorKind::other, "underrun"});
  // The bare code, without ": underrun"; the input's counterpart does carry the error's text.
  EXPECT_EQ(broken.get().error(), "mic_monitor_output_interrupted");
}

TEST_F(DeviceTestTest, UnknownDevicesAreUnavailable) {
  // Called on the test's own thread: an unknown device is refused before there is anything to wait
  // for.
  EXPECT_EQ(run_device_test(host, DeviceDirection::input, "mic.gone").error(), "mic_monitor_input_unavailable");
  EXPECT_EQ(run_device_test(host, DeviceDirection::output, "out.gone").error(), "mic_monitor_output_unavailable");
}

}  // namespace
}  // namespace tonwick
