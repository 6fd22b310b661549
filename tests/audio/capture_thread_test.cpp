#include "audio/capture.h"
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace tonwick {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr std::size_t kBufferFrames = kRate / 50;  // 20 ms, as a sound server delivers them

// The capture thread on its own, so that a test can stall it: while the test
// holds the capture buffer's lock, the thread cannot move anything out of its ring.
class CaptureThreadTest : public ::testing::Test {
 protected:
  CaptureThreadTest() {
    host->add_device(kMic, {{2, kRate}, SampleFormat::i16});
    host->set_default(DeviceDirection::input, kMic.id);
    auto [report, started] = OneShot<StartReport>::make();
    thread = std::jthread(capture_thread_main, CaptureJob{host, capture, rate, std::move(report)});
    EXPECT_TRUE(started.wait_for(10s).has_value());
    input = host->wait_for_stream(0, 10s);
    EXPECT_TRUE(input.has_value());
  }

  // Delivers `seconds` of input in 20 ms buffers while the capture thread is stalled.
  void deliver_while_stalled(std::uint32_t seconds) {
    capture->with([&](CaptureBuffer&) {
      for (std::size_t buffer = 0; buffer < seconds * kRate / kBufferFrames; ++buffer) {
        std::vector<std::int16_t> frames;
        for (std::size_t frame = 0; frame < kBufferFrames; ++frame) {
          const auto value = static_cast<std::int16_t>((buffer * kBufferFrames + frame) % 30000);
          frames.insert(frames.end(), {value, value});
        }
        ASSERT_TRUE(input->push_input(std::span<const std::int16_t>(frames)));
      }
    });
  }

  // Stops the thread; by then the buffer holds everything that came through.
  CaptureBuffer finish() {
    thread = {};
    return capture->with([](CaptureBuffer& buffer) { return buffer; });
  }

  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  std::shared_ptr<Guarded<CaptureBuffer>> capture = std::make_shared<Guarded<CaptureBuffer>>();
  std::shared_ptr<std::atomic<std::uint32_t>> rate = std::make_shared<std::atomic<std::uint32_t>>(0);
  std::optional<FakeStream> input;
  std::jthread thread;
};

TEST_F(CaptureThreadTest, AStallOfSeveralSecondsLosesNothing) {
  constexpr std::uint32_t kStall = 5;
  deliver_while_stalled(kStall);
  const CaptureBuffer buffer = finish();
  EXPECT_EQ(buffer.lost_frames, 0u);
  ASSERT_EQ(buffer.samples.size(), std::size_t{kStall} * kRate);
  for (std::size_t i = 0; i < buffer.samples.size(); ++i) {
    ASSERT_EQ(buffer.samples[i], static_cast<float>(i % 30000) / 32768.0f) << i;
  }
}

TEST_F(CaptureThreadTest, AStallLongerThanTheRingCountsTheLostFrames) {
  deliver_while_stalled(kCaptureRingSeconds + 1);
  const CaptureBuffer buffer = finish();
  EXPECT_EQ(buffer.lost_frames, kRate);
  EXPECT_EQ(buffer.samples.size(), std::size_t{kCaptureRingSeconds} * kRate);
}

}  // namespace
}  // namespace tonwick
