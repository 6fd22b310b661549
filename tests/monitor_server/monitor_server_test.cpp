// The monitors against the private sound server of scripts/pulse-daemon.

#include "mic_monitor/mic_monitor.h"
#include "mic_monitor/pitch/pitch_monitor.h"
#include "test_support/eventually.h"
#include "test_support/sound_server.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tonwick {
namespace {

using namespace testing_support;

class MonitorServerTest : public SoundServerTest {
 protected:
  void SetUp() override {
    SoundServerTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
    // checked here before going on.
    if (IsSkipped() || HasFatalFailure()) return;
    // Moves the host into shared ownership, which the monitors take. The inherited host is null
    // afterwards, so these tests go through server.
    server = std::move(host);
  }

  std::shared_ptr<AudioHost> server;
};

TEST_F(MonitorServerTest, MicMonitorPlaysTheInputOnAnotherSinkAtAQuarter) {
  auto tone = play_tone(*server, kSpeakers, 440.0, 0.8);
  ASSERT_TRUE(tone) << tone.error().message;
  MicMonitor monitor(server);
  // The tone travels from the speakers sink through its monitor source into the monitor under
  // test, and out to the headphones, where it is recorded.
  auto status = monitor.configure(true, monitor_of(kSpeakers).id, kHeadphones.id);
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, MicMonitorStatus::on());

  Recording heard;
  auto recording = record_into(*server, monitor_of(kHeadphones), heard);
  ASSERT_TRUE(recording) << recording.error().message;
  // 200 periods of 440 Hz take about 0.45 s.
  ASSERT_TRUE(heard.wait_until([](std::span<const float> samples) { return read_tone(samples).periods >= 200; }));
  const ToneReading reading = read_tone(heard.samples());
  EXPECT_NEAR(48000.0 / reading.period, 440.0, 440.0 * 0.02);
  // A quarter of the 0.8 amplitude is 0.2, so peaks from 0.15 to 0.25 pass.
  EXPECT_NEAR(reading.peak, 0.8 * 0.25, 0.05);
  EXPECT_EQ(monitor.configure(false, "", ""), MicMonitorStatus::off());
}

TEST_F(MonitorServerTest, PitchMonitorReadsA220HzTone) {
  auto tone = play_tone(*server, kSpeakers, 220.0, 0.5);
  ASSERT_TRUE(tone) << tone.error().message;
  PitchMonitor monitor(server);
  auto started = monitor.configure(true, monitor_of(kSpeakers).id);
  ASSERT_TRUE(started) << started.error();
  std::optional<double> hertz;
  ASSERT_TRUE(eventually([&] {
    auto pitch = monitor.live();
    // A point may carry no pitch, which leaves hertz empty and the polling going.
    if (pitch && !pitch->points.empty()) hertz = pitch->points.back().hertz;
    return hertz.has_value();
  }));
  EXPECT_NEAR(*hertz, 220.0, 220.0 * 0.03);
  EXPECT_FALSE(monitor.configure(false, "")->active);
}

}  // namespace
}  // namespace tonwick
