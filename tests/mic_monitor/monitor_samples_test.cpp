/*
 * Checks the parts a sample passes on its way from microphone to output. The input callback mixes
 * frames to mono and pushes them into a ring; the output callback draws from that ring through a
 * resampler, lowers the level and fills every channel. Both are called directly on plain buffers,
 * without threads or devices, so the ring's length and the exact output can be compared. The last
 * fixture opens real `MonitorOutput` objects on a fake host to check when an output is kept,
 * replaced or silenced.
 */
#include "mic_monitor/samples/linear_resampler.h"
#include "mic_monitor/samples/monitor_output.h"
#include "mic_monitor/samples/monitor_ring.h"
#include "mic_monitor/samples/monitor_streams.h"
#include "platform/audio/fake_host.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

// Empties the ring as it reads, so a second call would find nothing.
std::vector<float> drain(MonitorRing& ring) {
  std::vector<float> out;
  while (auto sample = ring.pop()) out.push_back(*sample);
  return out;
}

TEST(MonitorRingTest, HoldsTheSamplesItWasMadeForAndDropsTheNext) {
  MonitorRing ring(4);
  // Five samples into room for four: the newest, 5, is dropped and the older ones keep their
  // places.
  for (float x : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f}) ring.push(x);
  EXPECT_EQ(ring.len(), 4u);
  EXPECT_EQ(drain(ring), (std::vector<float>{1, 2, 3, 4}));
  ring.push(6.0f);
  ring.clear();
  EXPECT_EQ(ring.len(), 0u);
  EXPECT_FALSE(ring.pop());
}

TEST(LinearResamplerTest, StepIsInputRateOverOutputRate) {
  // 44100 / 48000 = 0.91875 input samples for each output sample.
  EXPECT_DOUBLE_EQ(LinearResampler(44100, 48000).step(), 0.91875);
  EXPECT_DOUBLE_EQ(LinearResampler(48000, 48000).step(), 1.0);
}

TEST(LinearResamplerTest, EqualRatesDelayByOneSample) {
  MonitorRing ring(8);
  for (float x : {0.1f, 0.2f, 0.3f, 0.4f}) ring.push(x);
  LinearResampler resampler(48000, 48000);
  std::vector<float> out;
  for (int i = 0; i < 4; ++i) out.push_back(resampler.next(ring));
  // Each output needs the sample after it as well: 0.4 has no successor, so the fourth output is
  // silence.
  EXPECT_EQ(out, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.0f}));
}

TEST(LinearResamplerTest, InterpolatesForAHigherOutputRateAndSkipsForALowerOne) {
  MonitorRing ring(8);
  for (float x : {0.0f, 1.0f, 2.0f}) ring.push(x);
  // A step of 0.5: the outputs lie at positions 0, 0.5 and 1 of the input, and the middle one is
  // halfway between 0 and 1.
  LinearResampler up(1, 2);
  EXPECT_FLOAT_EQ(up.next(ring), 0.0f);
  EXPECT_FLOAT_EQ(up.next(ring), 0.5f);
  EXPECT_FLOAT_EQ(up.next(ring), 1.0f);

  for (float x : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}) ring.push(x);
  LinearResampler down(2, 1);
  // The ring is used again, and starting at 0 shows that the first resampler left nothing in it.
  // With a step of 2 the next output skips 1.
  EXPECT_FLOAT_EQ(down.next(ring), 0.0f);
  EXPECT_FLOAT_EQ(down.next(ring), 2.0f);
}

TEST(LinearResamplerTest, ASingleSampleIsLostWithoutAPair) {
  MonitorRing ring(4);
  ring.push(0.5f);
  LinearResampler resampler(48000, 48000);
  EXPECT_EQ(resampler.next(ring), 0.0f);
  // The sample was taken out before its partner proved missing, and it is not put back.
  EXPECT_EQ(ring.len(), 0u);
}

// Input side: one buffer through the callback into a fresh ring.
template <typename T>
std::vector<float> mixed(std::vector<T> samples, std::uint16_t channels, bool running = true) {
  auto ring = std::make_shared<MonitorRing>(64);
  auto flag = std::make_shared<std::atomic<bool>>(running);
  const auto format = *fake_audio::format_of<T>();
  auto callback = monitor_input_callback(format, flag, ring, channels);
  // The callback gets a view of the bytes of `samples`, in the format that matches T; what it
  // keeps is in the ring.
  callback(InputBuffer{format, std::as_bytes(std::span(samples))});
  return drain(*ring);
}

TEST(MonitorInputCallbackTest, MixesWholeFramesToClampedMono) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Samples are limited before they are averaged: 1.5 and 0.5 give (1 + 0.5) / 2 = 0.75, not 1.
  // NaN counts as 0, so the third frame gives 0.25, and the lone last sample is no whole frame and
  // is dropped.
  EXPECT_EQ(mixed<float>({0.5f, -0.5f, 1.5f, 0.5f, nan, 0.5f, 0.25f}, 2), (std::vector<float>{0.0f, 0.75f, 0.25f}));
  EXPECT_EQ(mixed<std::int16_t>({-32768}, 1), (std::vector<float>{-1.0f}));
  // 128 is the middle of the unsigned 8-bit range, so silence.
  EXPECT_EQ(mixed<std::uint8_t>({128}, 1), (std::vector<float>{0.0f}));
  EXPECT_TRUE(mixed<float>({0.5f}, 1, false).empty());
  // Zero channels hold no frames, so nothing is pushed.
  EXPECT_TRUE(mixed<float>({0.5f}, 0).empty());
}

// Output side: `frames` frames of `channels` from a ring holding `queued`.
template <typename T>
std::vector<T> rendered(std::vector<float> queued, std::uint16_t channels, std::size_t samples, bool active = true) {
  auto ring = std::make_shared<MonitorRing>(64);
  for (float x : queued) ring->push(x);
  auto flag = std::make_shared<std::atomic<bool>>(active);
  const auto format = *fake_audio::format_of<T>();
  // Input and output rate are both 48000, so the resampler's step is 1 and leaves the values
  // unchanged.
  auto callback = monitor_output_callback(format, {channels, 48000}, 48000, flag, ring);
  std::vector<T> out(samples);
  callback(OutputBuffer{format, std::as_writable_bytes(std::span(out))}, OutputTiming{});
  return out;
}

TEST(MonitorOutputCallbackTest, PlaysAQuarterOfFullScaleOnEveryChannel) {
  // 32768 / 4 = 8192. The unsigned format adds its middle, 32768 + 8192 = 40960. Two samples are
  // queued for one frame because the resampler needs a pair.
  EXPECT_EQ(rendered<std::int16_t>({1.0f, 1.0f}, 1, 1), (std::vector<std::int16_t>{8192}));
  EXPECT_EQ(rendered<std::uint16_t>({1.0f, 1.0f}, 1, 1), (std::vector<std::uint16_t>{40960}));
  EXPECT_EQ(rendered<float>({0.4f, 0.4f}, 6, 6), std::vector<float>(6, 0.1f));
}

TEST(MonitorOutputCallbackTest, FillsSilenceWhenEmptyInactiveOrAfterTheLastWholeFrame) {
  EXPECT_EQ(rendered<std::uint8_t>({}, 2, 4), std::vector<std::uint8_t>(4, 128));
  EXPECT_EQ(rendered<std::uint16_t>({1.0f, 1.0f}, 1, 2, false), std::vector<std::uint16_t>(2, 32768));
  // Three samples on two channels are one whole frame, 128 + 128 / 4 = 160 on both, and a rest
  // that is filled with the silence value 128.
  EXPECT_EQ(rendered<std::uint8_t>({1.0f, 1.0f}, 2, 3), (std::vector<std::uint8_t>{160, 160, 128}));
}

TEST(MonitorOutputCallbackTest, TrimsABacklogAbove60MsTo20Ms) {
  auto ring = std::make_shared<MonitorRing>(3840);
  // 60 ms at 48000 Hz are 2880 samples, so 2881 is the smallest backlog that is trimmed; 20 ms are
  // 960.
  for (int i = 0; i < 2881; ++i) ring->push(0.0f);
  auto callback =
      monitor_output_callback(SampleFormat::f32, {1, 48000}, 48000, std::make_shared<std::atomic<bool>>(true), ring);
  std::vector<float> out(1);
  callback(OutputBuffer{SampleFormat::f32, std::as_writable_bytes(std::span(out))}, OutputTiming{});
  EXPECT_EQ(ring->len(), 960u - 3);  // trimmed to 960; the first frame took a pair and advanced by one

  while (ring->len() < 2880) ring->push(0.0f);
  callback(OutputBuffer{SampleFormat::f32, std::as_writable_bytes(std::span(out))}, OutputTiming{});
  EXPECT_EQ(ring->len(), 2879u);  // at the threshold nothing is trimmed
}

TEST(MonitorStreamErrorCallbackTest, ClearsTheFlagAndPostsTheCode) {
  struct Case {
    AudioError error;
    std::string posted;
  };
  // A device that is gone posts the first code alone; other errors post the second code with the
  // host's text after it.
  for (const Case& c : {Case{{AudioErrorKind::device_not_available, "gone"}, "mic_monitor_output_unavailable"},
                        Case{{AudioErrorKind::other, "broken pipe"}, "mic_monitor_output_interrupted: broken pipe"}}) {
    auto errors = std::make_shared<StreamErrors>();
    auto flag = std::make_shared<std::atomic<bool>>(true);
    monitor_stream_error_callback(errors, flag, "mic_monitor_output_unavailable", "mic_monitor_output_interrupted")(
        c.error);
    EXPECT_FALSE(flag->load());
    EXPECT_EQ(errors->take(), c.posted);
    // Taking an error removes it, so each one is reported once.
    EXPECT_EQ(errors->take(), std::nullopt);
  }
}

class MonitorOutputTest : public ::testing::Test {
 protected:
  MonitorOutputTest() {
    host.add_device({"out.a", "Speakers", DeviceDirection::output}, {{2, 48000}, SampleFormat::f32});
    host.add_device({"out.b", "Headphones", DeviceDirection::output}, {{1, 44100}, SampleFormat::i16});
    host.set_default(DeviceDirection::output, "out.a");
  }

  FakeAudioHost host;
  // 3840 samples are 80 ms at 48000 Hz, which leaves room above the 60 ms at which a backlog is
  // trimmed.
  std::shared_ptr<MonitorRing> ring = std::make_shared<MonitorRing>(3840);
  std::optional<MonitorOutput> output;
};

TEST_F(MonitorOutputTest, OpensTheDefaultAndKeepsItWhileTheDefaultIsUnchanged) {
  ASSERT_TRUE(open_monitor_output(host, output, "", ring, 48000));
  ASSERT_TRUE(output);
  EXPECT_EQ(output->endpoint_id, "out.a");
  EXPECT_TRUE(output->active->load());
  ring->push(0.5f);
  ASSERT_TRUE(open_monitor_output(host, output, "", ring, 48000));
  EXPECT_EQ(host.stream_count(), 1u);
  // The queued sample is still there: a call that changes nothing must not clear the ring.
  EXPECT_EQ(ring->len(), 1u);
}

TEST_F(MonitorOutputTest, AFailedStartKeepsTheOldOutput) {
  ASSERT_TRUE(open_monitor_output(host, output, "out.a", ring, 48000));
  host.fail(FakeAudioHost::Call::start, {AudioErrorKind::other, "busy"});
  EXPECT_EQ(open_monitor_output(host, output, "out.b", ring, 48000).error(), "mic_monitor_output_start_failed");
  // The new stream has to start before `output` is replaced, so a failure at any earlier step
  // leaves the old one in place.
  EXPECT_EQ(output->endpoint_id, "out.a");
  EXPECT_EQ(open_monitor_output(host, output, "out.gone", ring, 48000).error(), "mic_monitor_output_unavailable");
  EXPECT_EQ(output->endpoint_id, "out.a");
}

TEST_F(MonitorOutputTest, ARemovedDeviceSilencesTheOutputAndReportsIt) {
  ASSERT_TRUE(open_monitor_output(host, output, "out.b", ring, 48000));
  auto stream = host.wait_for_stream(0, 1s);
  ASSERT_TRUE(stream);
  host.remove_device("out.b");
  // Checked without waiting: the fake has reported the loss to the stream's error callback by the
  // time `remove_device` returns.
  EXPECT_FALSE(output->active->load());
  EXPECT_EQ(output->errors->take(), "mic_monitor_output_unavailable");
}

}  // namespace
}  // namespace tonwick
