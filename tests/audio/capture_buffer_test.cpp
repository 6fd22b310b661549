/*
 * Feeds interleaved samples straight into a CaptureBuffer, with no device or thread, and checks
 * the state it exposes. restart sets the rate and channels, from which the size of a level block
 * follows; push_frames then mixes frames to mono, closes a block whenever it is full and adds its
 * level to the history and the waveform. Every test therefore begins from a restarted buffer.
 */
#include "audio/capture_buffer.h"

#include <gtest/gtest.h>

#include <vector>

namespace tonwick {
namespace {

CaptureBuffer restarted(std::uint32_t rate, std::uint32_t channels) {
  CaptureBuffer buffer;
  buffer.restart(rate, channels);
  return buffer;
}

// One level block of a constant mono value.
std::vector<float> block(const CaptureBuffer& buffer, float value) {
  // push_frames takes interleaved samples, so a block needs its frames times the channels.
  return std::vector<float>(std::size_t{buffer.frames_per_level} * buffer.channels, value);
}

TEST(CaptureBufferTest, LevelBlocksLastATwentiethOfASecondAndAtLeast64Frames) {
  struct Case {
    std::uint32_t rate;
    std::uint32_t frames;
    double ms;
  };
  // A twentieth of 1300 is 65 frames, just above the minimum; a twentieth of 1000 is 50, raised to
  // 64, which then last 64 ms.
  for (const Case c : {Case{48000, 2400, 50.0}, Case{44100, 2205, 50.0}, Case{1300, 65, 50.0}, Case{1000, 64, 64.0},
                       Case{8000, 400, 50.0}}) {
    SCOPED_TRACE(c.rate);
    const CaptureBuffer buffer = restarted(c.rate, 2);
    EXPECT_EQ(buffer.frames_per_level, c.frames);
    EXPECT_DOUBLE_EQ(buffer.level_ms, c.ms);
  }
  // Zero channels count as one, which keeps the mean over channels defined.
  EXPECT_EQ(restarted(48000, 0).channels, 1u);
}

TEST(CaptureBufferTest, RestartForgetsThePreviousTake) {
  CaptureBuffer buffer = restarted(8000, 1);
  buffer.push_frames(block(buffer, 0.5f));
  // Ten frames beyond a whole block leave a partly filled one, so the counters checked below are
  // not zero before the restart.
  buffer.push_frames(std::vector<float>(10, 0.5f));
  buffer.error = "audio_input_interrupted: broke";
  buffer.restart(48000, 2);
  EXPECT_TRUE(buffer.samples.empty());
  EXPECT_TRUE(buffer.levels.empty());
  EXPECT_TRUE(buffer.waveform.empty());
  EXPECT_FALSE(buffer.error.has_value());
  EXPECT_EQ(buffer.level_sequence, 0u);
  EXPECT_EQ(buffer.block_frames, 0u);
  EXPECT_EQ(buffer.sum_squares, 0.0);
  EXPECT_EQ(buffer.input_level, 0.0f);
}

TEST(CaptureBufferTest, EachWholeFrameBecomesTheMeanOfItsChannels) {
  CaptureBuffer buffer = restarted(48000, 2);
  buffer.push_frames(std::vector<float>{0.5f, -0.25f, 1.0f, 0.0f, 0.75f});  // the fifth sample is half a frame
  EXPECT_EQ(buffer.samples, (std::vector<float>{0.125f, 0.5f}));
  EXPECT_EQ(buffer.block_frames, 2u);
  EXPECT_DOUBLE_EQ(buffer.sum_squares, 0.125 * 0.125 + 0.5 * 0.5);
}

TEST(CaptureBufferTest, LevelIsTheBlocksRmsTimesThreeAndAHalfAtMostOne) {
  struct Case {
    float value;
    float level;
  };
  // 0.1 times 3.5 is 0.35; 1.0 would give 3.5 and is capped at 1. The sign drops out in the
  // squares.
  for (const Case c :
       {Case{1.0f, 1.0f}, Case{-1.0f, 1.0f}, Case{0.1f, 0.35f}, Case{0.2f, 0.7f}, Case{0.0f, 0.0f}, Case{1.5f, 1.0f}}) {
    SCOPED_TRACE(c.value);
    CaptureBuffer buffer = restarted(8000, 1);
    buffer.push_frames(block(buffer, c.value));
    EXPECT_NEAR(buffer.input_level, c.level, 1e-6);
    EXPECT_EQ(buffer.level_sequence, 1u);
    ASSERT_EQ(buffer.levels.size(), 1u);
    EXPECT_EQ(buffer.levels.back(), buffer.input_level);
    EXPECT_EQ(buffer.block_frames, 0u);
    EXPECT_EQ(buffer.sum_squares, 0.0);
  }
}

TEST(CaptureBufferTest, BlocksCarryOverFromOneDeviceBufferToTheNext) {
  CaptureBuffer whole = restarted(8000, 2);
  CaptureBuffer parts = restarted(8000, 2);
  std::vector<float> take;
  for (int i = 0; i < 3000; ++i) take.push_back(static_cast<float>(i % 37) / 40.0f);
  whole.push_frames(take);
  // Blocks are 400 frames, no multiple of 73, so they end in the middle of a push. The 1500 frames
  // give three levels and leave 300 frames open.
  for (std::size_t at = 0; at < take.size(); at += 146) {  // 73 frames at a time
    parts.push_frames(std::span(take).subspan(at, std::min<std::size_t>(146, take.size() - at)));
  }
  EXPECT_EQ(parts.samples, whole.samples);
  EXPECT_EQ(parts.levels, whole.levels);
  EXPECT_EQ(parts.level_sequence, 3u);
  EXPECT_EQ(parts.block_frames, whole.block_frames);
}

// 300 blocks of different loudness: the history keeps the newest 96 levels,
// the waveform the first 239 and the running halving of the rest.
TEST(CaptureBufferTest, HistoryKeeps96LevelsAndTheWaveformFoldsBlocksAfter240) {
  CaptureBuffer buffer = restarted(8000, 1);
  std::vector<float> levels;
  for (int b = 0; b < 300; ++b) {
    // The loudest value, 0.25, gives 0.875, below the cap, so the 25 loudnesses keep distinct
    // levels.
    const float value = static_cast<float>(b % 25 + 1) / 100.0f;
    buffer.push_frames(block(buffer, value));
    levels.push_back(buffer.input_level);
  }
  EXPECT_EQ(buffer.level_sequence, 300u);
  EXPECT_EQ(std::vector<float>(buffer.levels.begin(), buffer.levels.end()),
            std::vector<float>(levels.end() - 96, levels.end()));
  ASSERT_EQ(buffer.waveform.size(), 240u);
  EXPECT_EQ(std::vector<float>(buffer.waveform.begin(), buffer.waveform.end() - 1),
            std::vector<float>(levels.begin(), levels.begin() + 239));
  // The last point starts as the 240th level; each of the 60 later ones is averaged into it, so
  // the newest weighs half. The same order of float steps allows an exact comparison.
  float folded = levels[239];
  for (std::size_t b = 240; b < levels.size(); ++b) folded = (levels[b] + folded) * 0.5f;
  EXPECT_EQ(buffer.waveform.back(), folded);
}

}  // namespace
}  // namespace tonwick
