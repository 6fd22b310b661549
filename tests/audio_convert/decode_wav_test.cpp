/*
 * Checks the decoding of WAV data to interleaved 16-bit PCM and the encoding of such PCM back to
 * WAV. Unlike the clip loader, this decoder keeps the channels apart and accepts headers with a
 * zero rate or channel count. Most inputs come from the shared image builder, so each case sets
 * only the header fields that matter to it.
 */
#include "audio_convert/export_conversion.h"
#include "audio_convert/import_decoding.h"

#include "test_support/audio_fixtures.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

using testing::float_samples;
using testing::int_samples;
using testing::wav_image;
using testing::WavLayout;

struct WavCase {
  const char* name;
  WavLayout layout;
  std::string data;
  std::vector<std::int16_t> samples;
};

TEST(DecodeWavPcm16, ScalesEveryIntegerWidthAndFloatsToSixteenBits) {
  // Integers are brought to 16 bits by shifting. 8-bit 200 is centred to 72 and times 256 gives
  // 18432. Shifting down rounds towards minus infinity, so 24-bit 1193046 gives 4660 but -1193046
  // gives -4661. The 12-bit samples already fill the upper bits and stay as they are. Floats are
  // limited, multiplied by 32767 and cut towards zero: 0.5 gives 16383, and -0.00001 gives 0.
  const WavCase cases[] = {
      {"16 bits as stored", {.bits = 16}, int_samples({-32768, 0, 1, 32767}, 2), {-32768, 0, 1, 32767}},
      {"8 bits centred and shifted up", {.bits = 8}, int_samples({200, 128, 0, 255}, 1), {18432, 0, -32768, 32512}},
      {"24 bits shifted down", {.bits = 24}, int_samples({1193046, -1193046, 8388607}, 3), {4660, -4661, 32767}},
      {"32 bits shifted down", {.bits = 32}, int_samples({0x7FFFFFFF, -0x80000000LL, 0x0001FFFF}, 4), {32767, -32768, 1}},
      {"12 of 16 bits",
       {.bits = 16, .extensible = true, .valid_bits = 12},
       int_samples({0x7FF0, -0x8000}, 2),
       {0x7FF0, -0x8000}},
      {"floats scaled by 32767 and limited",
       {.format_tag = 3, .bits = 32},
       float_samples({-1.0f, 1.0f, 0.5f, -2.0f, 3.0f, -0.00001f}),
       {-32767, 32767, 16383, -32767, 32767, 0}},
  };
  for (const auto& c : cases) {
    const auto pcm = decode_wav_pcm16(wav_image(c.layout, c.data));
    ASSERT_TRUE(pcm.has_value()) << c.name << ": " << pcm.error();
    EXPECT_EQ(pcm->samples, c.samples) << c.name;
    // No case sets a rate or channel count, so these are the defaults of the image builder.
    EXPECT_EQ(pcm->sample_rate, 48000u) << c.name;
    EXPECT_EQ(pcm->channels, 1) << c.name;
  }
}

TEST(DecodeWavPcm16, TakesZeroRateAndChannelsAsOne) {
  // The block align is set explicitly to the two bytes of the single sample, as it cannot follow
  // from zero channels.
  const auto pcm = decode_wav_pcm16(wav_image({.channels = 0, .rate = 0, .block_align = 2}, int_samples({7}, 2)));
  ASSERT_TRUE(pcm.has_value()) << pcm.error();
  EXPECT_EQ(pcm->sample_rate, 1u);
  EXPECT_EQ(pcm->channels, 1);
}

TEST(DecodeWavPcm16, KeepsChannelsInterleaved) {
  const auto pcm = decode_wav_pcm16(wav_image({.channels = 2, .rate = 22050}, int_samples({1, -1, 2, -2}, 2)));
  ASSERT_TRUE(pcm.has_value()) << pcm.error();
  EXPECT_EQ(pcm->samples, (std::vector<std::int16_t>{1, -1, 2, -2}));
  EXPECT_EQ(pcm->channels, 2);
  EXPECT_EQ(pcm->sample_rate, 22050u);
}

TEST(DecodeWavPcm16, RefusesWhatIsNotAWavFile) {
  // The last input is a RIFF file of another kind. Its length of 12 is given because the text
  // would otherwise end at the first zero byte.
  for (const std::string& bytes : {std::string(), std::string("hello, this is text\n"), std::string("RIFF\0\0\0\0AVI ", 12)}) {
    EXPECT_EQ(decode_wav_pcm16(bytes).error(), "unsupported_audio_format");
  }
}

TEST(DecodeWavPcm16, AnswersTheReadersTextForUnreadableSamples) {
  // The header declares eight bytes of data but only four follow.
  const std::string truncated = wav_image({.data_size = 8}, int_samples({1, 2}, 2));
  EXPECT_EQ(decode_wav_pcm16(truncated).error(), "unexpected end of the data");
  const std::string doubles = wav_image({.format_tag = 3, .bits = 64}, std::string(16, '\0'));
  EXPECT_EQ(decode_wav_pcm16(doubles).error(), "unsupported sample width of 64 bits");
}

TEST(EncodeWavBytes, WritesSixteenBitPcmThatDecodesToTheSameAudio) {
  // Two frames of three channels. The two extreme values show that nothing is scaled or limited on
  // the way out and back.
  const PcmAudio pcm{{1, -2, 3, -4, 32767, -32768}, 44100, 3};
  const auto bytes = encode_wav_bytes(pcm);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  EXPECT_EQ(bytes->size(), 44u + 12u);
  const auto back = decode_wav_pcm16(*bytes);
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_EQ(back->samples, pcm.samples);
  EXPECT_EQ(back->sample_rate, 44100u);
  EXPECT_EQ(back->channels, 3);
}

TEST(EncodeWavBytes, AnswersTheWritersText) {
  // The zero is the channel count, the last field of the PCM data.
  EXPECT_EQ(encode_wav_bytes({{}, 48000, 0}).error(), "a WAV file needs at least one channel");
}

}  // namespace
}  // namespace tonwick
