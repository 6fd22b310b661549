/*
 * Checks pitch estimation at two levels: the window that turns ring samples into estimates, driven
 * by hand, and the whole monitor running against a fake audio host. The monitor tests share one
 * host with three inputs and a clock that stands still. A test configures the monitor, picks up
 * the stream it opened by index, pushes samples or a failure into that stream, and then reads the
 * outcome through live(). Estimates arrive from another thread, so they are polled for, while
 * errors are expected on the very next call.
 */
#include "mic_monitor/pitch/pitch_monitor.h"
#include "mic_monitor/pitch/pitch_window.h"
#include "platform/audio/fake_host.h"
#include "test_support/eventually.h"
#include "test_support/manual_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

std::vector<float> sine(double hertz, std::uint32_t rate, std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t n = 0; n < count; ++n) {
    samples[n] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(n) / rate));
  }
  return samples;
}

TEST(PitchWindowTest, EstimatesOnlyOnceFullAndOnlyWithNewSamples) {
  MonitorRing ring(640);
  PitchWindow window(8000);
  // 400 samples at 8000 Hz are 50 ms of sound, or 11 periods of the 220 Hz tone used below.
  EXPECT_EQ(window.window(), 400u);
  EXPECT_FALSE(window.feed(ring, 0.0));

  const std::vector<float> tone = sine(220.0, 8000, 500);
  // One sample short of the 400 needed, so the feed that follows still has nothing to estimate
  // from.
  for (std::size_t n = 0; n < 399; ++n) ring.push(tone[n]);
  EXPECT_FALSE(window.feed(ring, 0.05));

  // Brings the total to 500 samples, yet the window stays at its 400.
  for (std::size_t n = 399; n < 500; ++n) ring.push(tone[n]);
  auto made = window.feed(ring, 0.125);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->first, 1u);
  EXPECT_EQ(made->second.seconds, 0.125);
  ASSERT_TRUE(made->second.hertz);
  EXPECT_NEAR(*made->second.hertz, 220.0, 5.0);
  EXPECT_EQ(window.size(), 400u);
  // Nothing was pushed since the last feed, so a full window alone gives no second estimate.
  EXPECT_FALSE(window.feed(ring, 0.2));
}

class PitchMonitorTest : public ::testing::Test {
 protected:
  PitchMonitorTest() {
    host->add_device({"mic.a", "Mic A", DeviceDirection::input}, {{1, 8000}, SampleFormat::f32});
    host->add_device({"mic.b", "Mic B", DeviceDirection::input}, {{2, 48000}, SampleFormat::i16});
    // Its 7000 Hz rate is what makes configure answer with an unsupported format.
    host->add_device({"mic.slow", "Old Mic", DeviceDirection::input}, {{1, 7000}, SampleFormat::f32});
    host->set_default(DeviceDirection::input, "mic.a");
  }

  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  // Stands still, so that no pass of the monitor is ever late and drops input.
  ManualClock clock;
  PitchMonitor monitor{host, clock};
};

TEST_F(PitchMonitorTest, ReadsThePitchOfTheInput) {
  // An empty id selects the default input, here mic.a at 8000 Hz.
  auto started = monitor.configure(true, "");
  ASSERT_TRUE(started);
  EXPECT_TRUE(started->active);
  EXPECT_TRUE(started->points.empty());
  auto mic = host->wait_for_stream(0, 10s);
  ASSERT_TRUE(mic);
  // 600 samples are 75 ms at 8000 Hz, enough to fill one 50 ms window.
  const std::vector<float> tone = sine(220.0, 8000, 600);
  ASSERT_TRUE(mic->push_input(std::span<const float>(tone)));
  ASSERT_TRUE(eventually([&] { return !monitor.live()->points.empty(); }));
  const LivePitch pitch = *monitor.live();
  ASSERT_TRUE(pitch.points.front().hertz);
  EXPECT_NEAR(*pitch.points.front().hertz, 220.0, 5.0);
}

TEST_F(PitchMonitorTest, TheSameInputKeepsRunningAndAnotherRestarts) {
  const LivePitch first = *monitor.configure(true, "mic.a");
  // An unchanged epoch and a stream count of one together show that the running stream was kept.
  EXPECT_EQ(monitor.configure(true, "mic.a")->epoch, first.epoch);
  EXPECT_EQ(host->stream_count(), 1u);

  const LivePitch second = *monitor.configure(true, "mic.b");
  EXPECT_GT(second.epoch, first.epoch);
  EXPECT_TRUE(host->wait_for_stream(0, 10s)->closed());
}

TEST_F(PitchMonitorTest, DisablingAnswersAnInactiveSnapshot) {
  const LivePitch idle = *monitor.configure(false, "");
  EXPECT_FALSE(idle.active);
  ASSERT_TRUE(monitor.configure(true, "")->active);
  EXPECT_FALSE(monitor.configure(false, "")->active);
}

TEST_F(PitchMonitorTest, StartErrorsAreAnsweredAndLeaveTheMonitorOff) {
  EXPECT_EQ(monitor.configure(true, "mic.slow").error(), "mic_monitor_unsupported_format");
  EXPECT_EQ(monitor.configure(true, "mic.gone").error(), "mic_monitor_input_unavailable");
  // The injected failure hits one start call, and its message ends up behind the error code.
  host->fail(FakeAudioHost::Call::start, {AudioErrorKind::access_denied, "no microphone for you"});
  EXPECT_EQ(monitor.configure(true, "").error(), "audio_input_access_denied: no microphone for you");
  EXPECT_FALSE(monitor.live()->active);
}

TEST_F(PitchMonitorTest, AFailedStreamIsReportedOnceEvenWhenLiveAsksAtOnce) {
  ASSERT_TRUE(monitor.configure(true, "mic.a"));
  host->wait_for_stream(0, 10s)->fail({AudioErrorKind::other, "overrun"});
  // The stream's error handler has run; the thread has not necessarily seen it yet.
  EXPECT_EQ(monitor.live().error(), "mic_monitor_input_interrupted: overrun");
  auto after = monitor.live();
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->active);
}

TEST_F(PitchMonitorTest, AnInputEndpointThatGoesAwayEndsTheMonitor) {
  ASSERT_TRUE(monitor.configure(true, "mic.b"));
  host->remove_device("mic.b");
  // The first live() hands out the error and the next one is an ordinary inactive snapshot.
  EXPECT_EQ(monitor.live().error(), "mic_monitor_input_unavailable");
  EXPECT_FALSE(monitor.live()->active);
}

}  // namespace
}  // namespace tonwick
