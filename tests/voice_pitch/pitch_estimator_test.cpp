/*
 * Feeds synthetic 8000 Hz frames to estimate_frame_pitch and short ramps to the decimation
 * functions, and compares the results with values known beforehand. The frame tests go from input
 * that must give no pitch, over tones whose period is known in samples, to frames whose result
 * must match exactly. Small generators build the frames in memory, so the tests share no state.
 */
#include "voice_pitch/pitch_estimator.h"

#include "test_support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>

namespace tonwick {
namespace {

using testing::sine;

// Flips the sign every `half_period` samples, which must not be 0. Each sample squares to the same
// value, so the amplitude alone sets the mean square: 0.01 gives 0.0001.
std::vector<float> square(std::size_t count, std::size_t half_period, float amplitude) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) out[i] = (i / half_period) % 2 == 0 ? amplitude : -amplitude;
  return out;
}

TEST(EstimateFramePitch, UnusableFramesAreUnvoiced) {
  std::vector<float> with_nan = sine(200, 8000, 400);
  with_nan[123] = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> with_infinity = sine(200, 8000, 400);
  with_infinity[7] = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    std::vector<float> frame;
  };
  // The 50 Hz tone repeats after 160 samples, beyond the longest lag of 133. The constant frame
  // has energy but nothing in it varies.
  const Case cases[] = {
      {"empty", {}},
      {"239 samples", sine(200, 8000, 239)},
      {"NaN", with_nan},
      {"infinity", with_infinity},
      {"silence", std::vector<float>(400, 0.0f)},
      {"constant offset", std::vector<float>(400, 0.3f)},
      {"energy at the floor", square(400, 20, 0.01f)},
      {"50 Hz, below the longest lag", sine(50, 8000, 400)},
      {"white noise",
       [] {
         std::mt19937 random(7);
         std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
         std::vector<float> out(400);
         for (float& s : out) s = noise(random);
         return out;
       }()},
  };
  for (const Case& c : cases) EXPECT_EQ(estimate_frame_pitch(c.frame), std::nullopt) << c.name;
}

TEST(EstimateFramePitch, EnergyJustAboveTheFloorIsMeasured) {
  EXPECT_TRUE(estimate_frame_pitch(square(400, 20, 0.0101f)).has_value());
}

TEST(EstimateFramePitch, ReadsTonesAndFoldsHighOnesAnOctaveDown) {
  struct Case {
    double tone;
    double reads;
    double tolerance;
  };
  // 850 Hz repeats after about 9.4 samples and is read at two periods, 18.8 samples or 425 Hz. For
  // 440 Hz the whole lag 18 would give 444.4, outside the tolerance, so the estimate has to be
  // finer than one lag.
  const Case cases[] = {
      {200.0, 200.0, 1.0}, {100.0, 100.0, 1.0},
      {440.0, 440.0, 4.0}, {1000.0, 500.0, 5.0},  // the lag of one period (8) is below the first lag tried
      {850.0, 425.0, 5.0},
  };
  for (const Case& c : cases) {
    const auto hertz = estimate_frame_pitch(sine(c.tone, 8000, 400));
    ASSERT_TRUE(hertz.has_value()) << c.tone;
    EXPECT_NEAR(*hertz, c.reads, c.tolerance) << c.tone;
  }
}

TEST(EstimateFramePitch, PeakAtTheLongestLagQualifies) {
  // One period is 133 samples, the longest lag; its right neighbour is the 0 past the table.
  const auto hertz = estimate_frame_pitch(sine(8000.0 / 133.0, 8000, 400));
  ASSERT_TRUE(hertz.has_value());
  EXPECT_NEAR(*hertz, 60.2, 1.0);
}

// A deterministic frame of exactly representable values: a scrambled sawtooth,
// an optional triangle and a little noise from a linear congruential generator.
std::vector<float> scrambled_frame(std::size_t count, int period, std::uint64_t seed, int triangle_period) {
  std::vector<float> out;
  std::uint64_t state = seed;
  for (std::size_t i = 0; i < count; ++i) {
    // The state stays below 2^31, so the product fits in 64 bits and a seed gives the same
    // sequence on each platform.
    state = (state * 1103515245 + 12345) % (std::uint64_t{1} << 31);
    const double noise = static_cast<double>(static_cast<int>((state >> 16) % 64) - 32) / 4096;
    const int index = static_cast<int>(i);
    // Repeats every `period` samples; 37 shares no factor with the periods used, so the steps come
    // scattered. With period 80, index 1 gives (37 - 40) / 80 = -0.0375.
    const double saw = static_cast<double>((index * 37) % period - period / 2) / 64.0 / (period / 2) * 32.0;
    const double triangle =
        triangle_period == 0 ? 0.0 : std::abs((index % triangle_period) - triangle_period / 2.0) / triangle_period;
    out.push_back(static_cast<float>(saw + triangle + noise));
  }
  return out;
}

TEST(EstimateFramePitch, MatchesTheDefiningSumsToTheLastBit) {
  // Expected values from an independent, plainly written evaluation of the
  // estimator's definition (every sum taken term by term in index order).
  struct Case {
    std::size_t count;
    int period;
    std::uint64_t seed;
    int triangle_period;
    double hertz;
  };
  // Scrambling moves the best lag: with period 80, a shift of 13 samples moves the sawtooth by 13
  // * 37 % 80 = 1 step, and the first case reads about 615 Hz, or 8000 / 13.
  const Case cases[] = {
      {400, 80, 1, 0, 0x1.33be0d6d6adbbp+9},
      {241, 57, 2, 23, 0x1.18addb2769adbp+6},
      {301, 113, 3, 0, 0x1.22f18db3aa901p+7},
      {400, 61, 4, 31, 0x1.e4c7de4188e21p+7},
      {333, 40, 5, 0, 0x1.900b3318101d1p+7},
      {241, 57, 23, 23, 0x1.18ae109358e94p+6},  // its last bit depends on the order of the sums
  };
  for (const Case& c : cases) {
    const auto hertz = estimate_frame_pitch(scrambled_frame(c.count, c.period, c.seed, c.triangle_period));
    ASSERT_TRUE(hertz.has_value()) << c.count;
    EXPECT_EQ(*hertz, c.hertz) << c.count;
  }
}

TEST(DecimateTo8k, PicksEveryNthSampleWithoutFiltering) {
  std::vector<float> ramp(480);
  for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);

  EXPECT_EQ(decimate_to_8k(ramp, 8000, decimated_length(ramp.size(), 8000)), ramp);

  const auto from48k = decimate_to_8k(ramp, 48000, decimated_length(ramp.size(), 48000));
  ASSERT_EQ(from48k.size(), 80u);
  for (std::size_t i = 0; i < from48k.size(); ++i) EXPECT_EQ(from48k[i], static_cast<float>(6 * i));

  // The ratio 5.5125 is not whole, so the position must follow from the output index; a fixed step
  // of 5 would reach only 430 at index 86.
  const auto from44k = decimate_to_8k(ramp, 44100, decimated_length(ramp.size(), 44100));
  ASSERT_EQ(from44k.size(), 87u);  // floor(480 * 8000 / 44100)
  EXPECT_EQ(from44k[1], 5.0f);     // floor(5.5125)
  EXPECT_EQ(from44k[86], 474.0f);  // floor(474.075)
}

TEST(DecimateTo8k, ACountPastTheInputStopsAtItsEnd) {
  // At 16000 Hz the samples 0, 2, 4, 6 and 8 are taken; the next, 10, is past the end.
  const std::vector<float> samples(10, 1.0f);
  EXPECT_EQ(decimate_to_8k(samples, 16000, 100).size(), 5u);
  EXPECT_TRUE(decimate_to_8k({}, 48000, 3).empty());
  EXPECT_EQ(decimated_length(100, 0), 0u);
}

}  // namespace
}  // namespace tonwick
