/*
 * Checks the steps that make audio fit for an encoder: picking a format from a file extension,
 * folding channels down to at most two, and resampling to 48000 Hz unless the rate is already
 * 44100 or 48000. The expected samples are worked out by hand, so they pin the rounding toward
 * zero as well as the sizes. The tests unwrap results with value(), so an unexpected error fails a
 * test by throwing.
 */
#include "audio_convert/encoder_input.h"
#include "audio_convert/pcm_audio.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

// An empty extension counts as wav. The match is case-sensitive and strips no dot, so "MP3" and
// ".mp3" both end up as other.
TEST(AudioFormatFromExtension, MapsOnlyTheExactLowerCaseNames) {
  const std::pair<const char*, AudioFileFormat> cases[] = {
      {"", AudioFileFormat::wav},      {"wav", AudioFileFormat::wav},     {"m4a", AudioFileFormat::m4a},
      {"mp3", AudioFileFormat::mp3},   {"flac", AudioFileFormat::flac},   {"MP3", AudioFileFormat::other},
      {"WAV", AudioFileFormat::other}, {"ogg", AudioFileFormat::other},   {".mp3", AudioFileFormat::other},
  };
  for (const auto& [text, format] : cases) EXPECT_EQ(audio_format_from_extension(text), format) << text;
}

struct FoldCase {
  const char* name;
  PcmAudio in;
  std::vector<std::int16_t> samples;
  std::uint16_t channels;
};

TEST(FoldChannels, KeepsMonoAndStereoAndMixesWiderLayoutsToStereo) {
  // Even-numbered channels average into the left and odd-numbered ones into the right. Of the
  // frame 10, 7, 21 the left gets (10 + 21) / 2 = 15 and the right 7. With six channels, 1, 2, 2,
  // 3, 2, 3 gives 5 / 3 = 1 and 8 / 3 = 2. The last case adds up to 98301 before dividing, so the
  // sum needs more than 16 bits.
  const FoldCase cases[] = {
      {"mono", {{1, 2, 3}, 48000, 1}, {1, 2, 3}, 1},
      {"zero channels count as one", {{1, 2, 3}, 48000, 0}, {1, 2, 3}, 1},
      {"stereo unchanged, incomplete frame dropped", {{1, -1, 2, -2, 9}, 48000, 2}, {1, -1, 2, -2}, 2},
      {"three channels", {{10, 7, 21, -10, 5, -21}, 48000, 3}, {15, 7, -15, 5}, 2},
      {"six channels truncate toward zero",
       {{1, 2, 2, 3, 2, 3, -1, -2, -2, -3, -2, -3}, 48000, 6},
       {1, 2, -1, -2},
       2},
      {"sums beyond 16 bits", {{32767, -32768, 32767, -32768, 32767, -32768}, 48000, 6}, {32767, -32768}, 2},
  };
  for (const auto& c : cases) {
    const PcmAudio out = fold_channels(c.in).value();
    EXPECT_EQ(out.samples, c.samples) << c.name;
    EXPECT_EQ(out.channels, c.channels) << c.name;
    EXPECT_EQ(out.sample_rate, 48000u) << c.name;
  }
}

TEST(ResampleForEncoder, Keeps44100And48000) {
  for (const std::uint32_t rate : {44100u, 48000u}) {
    const PcmAudio in{{1, 2, 3, 4}, rate, 2};
    const PcmAudio out = resample_for_encoder(in).value();
    EXPECT_EQ(out.samples, in.samples);
    EXPECT_EQ(out.sample_rate, rate);
  }
}

TEST(ResampleForEncoder, InterpolatesOtherRatesTo48000) {
  // 24000 Hz: two output frames per input frame, at positions k / 2.
  const PcmAudio out = resample_for_encoder({{0, 301, -301}, 24000, 1}).value();
  EXPECT_EQ(out.sample_rate, 48000u);
  EXPECT_EQ(out.channels, 1);
  // Values truncate toward zero; positions on the last input frame keep its value.
  EXPECT_EQ(out.samples, (std::vector<std::int16_t>{0, 150, 301, 0, -301, -301}));
}

TEST(ResampleForEncoder, TruncatesTheFrameCountAndInterpolatesEachChannel) {
  std::vector<std::int16_t> samples;
  // Each sample's value is its own frame index, so an output value directly shows the input
  // position it was read from. The negated second channel exposes any mixing of the two.
  for (int f = 0; f < 1000; ++f) {
    samples.push_back(static_cast<std::int16_t>(f));
    samples.push_back(static_cast<std::int16_t>(-f));
  }
  const PcmAudio out = resample_for_encoder({samples, 22050, 2}).value();
  // The integer division gives 2176 frames from 2176.87, hence 4352 samples.
  ASSERT_EQ(out.samples.size(), 2u * (1000u * 48000u / 22050u));
  const std::size_t k = 1000;  // position 1000 * 22050 / 48000 = 459.375
  EXPECT_EQ(out.samples[2 * k], 459);
  EXPECT_EQ(out.samples[2 * k + 1], -459);
  // The last output frame, 2175, lies at position 999.14, past the last input frame, so it holds
  // -999.
  EXPECT_EQ(out.samples.back(), -999);
}

TEST(ResampleForEncoder, TakesRateZeroAsOne) {
  // At a rate of one, a single input frame lasts a whole second, which makes 48000 copies of it.
  const PcmAudio out = resample_for_encoder({{5}, 0, 1}).value();
  EXPECT_EQ(out.sample_rate, 48000u);
  EXPECT_EQ(out.samples, std::vector<std::int16_t>(48000, 5));
}

TEST(ResampleForEncoder, LeavesEmptyAudioEmpty) {
  EXPECT_TRUE(resample_for_encoder({{}, 22050, 1}).value().samples.empty());
}

}  // namespace
}  // namespace tonwick
