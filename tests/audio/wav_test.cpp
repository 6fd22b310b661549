/*
 * Checks the writing and reading of WAV data at two levels. The clip functions turn mono float
 * clips into 16-bit images and turn many kinds of WAV image into mono float clips, refusing what
 * cannot be played. The reader below them hands out interleaved samples as floats or integers,
 * with seeking by frame. Expected images come from a separate test builder, and the sox and soxi
 * tools, which must be installed, serve as an independent second opinion.
 */
#include "audio/wav.h"
#include "audio/wav_image.h"

#include "test_support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tonwick {
namespace {

using testing::float_samples;
using testing::int_samples;
using testing::TempDir;
using testing::wav_image;
using testing::WavLayout;

// total_samples() counts across all channels, so the result is interleaved. After a failed read
// the vector is still returned, with the failure recorded.
std::vector<float> read_all(WavReader& reader) {
  std::vector<float> out;
  EXPECT_TRUE(reader.read_f32(reader.total_samples(), out).has_value());
  return out;
}

TEST(ClipWavBytes, WritesThe44ByteMono16BitImage) {
  const PlaybackClip clip{.samples = {2.0f, -2.0f, 0.5f, 1.0f, -1.0f, 0.0f}, .rate = 44100};
  const auto bytes = clip_wav_bytes(&clip);
  ASSERT_TRUE(bytes.has_value());
  // Values are limited to -1 to 1, multiplied by 32767 and cut towards zero: 0.5 gives 16383.5 and
  // is stored as 16383. Therefore -1.0 becomes -32767, and -32768 is not produced.
  const std::string expected =
      wav_image({.channels = 1, .rate = 44100, .bits = 16}, int_samples({32767, -32767, 16383, 32767, -32767, 0}, 2));
  EXPECT_EQ(*bytes, expected);
  // 44 bytes of header and six samples of two bytes.
  EXPECT_EQ(bytes->size(), 44u + 12u);
}

TEST(ClipWavBytes, NeedsAClip) { EXPECT_EQ(clip_wav_bytes(nullptr).error(), "audio_capture_empty"); }

TEST(ClipWavBytes, RoundTripKeepsTheRateAndQuantisesTo16Bits) {
  const PlaybackClip clip{.samples = testing::sine(220, 48000, 4800), .rate = 48000};
  const auto loaded = load_clip_wav(*clip_wav_bytes(&clip));
  ASSERT_TRUE(loaded.has_value());
  EXPECT_EQ(loaded->rate, 48000u);
  ASSERT_EQ(loaded->samples.size(), clip.samples.size());
  for (std::size_t i = 0; i < clip.samples.size(); ++i) {
    // Writing scales by 32767 but reading divides by 32768, so a round trip is slightly quieter:
    // 0.5 is stored as 16383 and comes back as about 0.49997.
    const auto stored = static_cast<std::int16_t>(clip.samples[i] * 32767.0f);
    EXPECT_EQ(loaded->samples[i], static_cast<float>(stored) / 32768.0f) << i;
  }
}

TEST(ClipWavBytes, SoxReadsTheImage) {
  TempDir dir;
  const PlaybackClip clip{.samples = testing::sine(440, 22050, 11025), .rate = 22050};
  testing::write_bytes(dir / "clip.wav", *clip_wav_bytes(&clip));
  std::string command;
  // Each soxi call prints one property: rate, sample count, channels, bits. Appending with >> in
  // this order fixes the order of the lines compared below.
  for (const char* field : {"-r", "-s", "-c", "-b"}) {
    command += std::string("soxi ") + field + " " + dir.quoted("clip.wav") + " >>" + dir.quoted("info.txt") + " && ";
  }
  // Every command ends in "&&", so a last "true" is needed to complete the chain.
  testing::run_tool(command + "true");
  EXPECT_EQ(testing::read_bytes(dir / "info.txt"), "22050\n11025\n1\n16\n");
}

TEST(LoadClipWav, MixesChannelsToMono) {
  const auto stereo = load_clip_wav(wav_image({.channels = 2, .rate = 44100}, int_samples({1000, 3000}, 2)));
  ASSERT_TRUE(stereo.has_value());
  EXPECT_EQ(stereo->rate, 44100u);
  // Channels are averaged, not summed: 1000 and 3000 become 2000 / 32768.
  EXPECT_EQ(stereo->samples, (std::vector<float>{(1000.0f / 32768 + 3000.0f / 32768) / 2}));

  // 7 samples in 3 channels: two whole frames and a last group of one sample.
  const auto three = load_clip_wav(wav_image({.channels = 3}, int_samples({300, 600, 900, 30, 60, 90, -4096}, 2)));
  ASSERT_TRUE(three.has_value());
  ASSERT_EQ(three->samples.size(), 3u);
  EXPECT_FLOAT_EQ(three->samples[0], 600.0f / 32768);
  EXPECT_FLOAT_EQ(three->samples[1], 60.0f / 32768);
  // The incomplete last group is divided by the one sample it has: -4096 / 32768 = -0.125.
  // Dividing by the channel count would give a third of that.
  EXPECT_EQ(three->samples[2], -0.125f);
}

TEST(LoadClipWav, DecodesEveryWidth) {
  struct Case {
    const char* name;
    std::string image;
    std::vector<float> samples;
  };
  // Integers are divided by the full scale of their width, and 8-bit data is first centred by
  // subtracting 128. Narrower samples sit in the upper bits of their container: 0xF0 is 240 - 128
  // = 112, and 112 / 128 = 7/8; 0x7FF0 / 32768 = 2047 / 2048. With 20 valid bits in 24, 0x400000
  // is still half of full scale. Floats are taken as stored, so -1.5 is not limited.
  const Case cases[] = {
      {"8-bit unsigned", wav_image({.bits = 8}, int_samples({255, 128, 0}, 1)), {127.0f / 128, 0.0f, -1.0f}},
      {"4-bit in a byte", wav_image({.bits = 4}, int_samples({0xF0, 0x00}, 1)), {7.0f / 8, -1.0f}},
      {"12-bit left-justified", wav_image({.bits = 12}, int_samples({0x7FF0, -32768}, 2)), {2047.0f / 2048, -1.0f}},
      {"24-bit", wav_image({.bits = 24}, int_samples({1193046, -8388608}, 3)), {1193046.0f / 8388608, -1.0f}},
      {"32-bit",
       wav_image({.bits = 32}, int_samples({1 << 30, std::numeric_limits<std::int32_t>::min()}, 4)),
       {0.5f, -1.0f}},
      {"32-bit float", wav_image({.format_tag = 3, .bits = 32}, float_samples({0.25f, -1.5f})), {0.25f, -1.5f}},
      {"extensible 16-bit",
       wav_image({.bits = 16, .extensible = true, .valid_bits = 16}, int_samples({16384}, 2)),
       {0.5f}},
      {"extensible 20 of 24 bits",
       wav_image({.bits = 24, .extensible = true, .valid_bits = 20}, int_samples({0x400000}, 3)),
       {0.5f}},
      {"extensible float",
       wav_image({.format_tag = 3, .bits = 32, .extensible = true}, float_samples({-0.75f})),
       {-0.75f}},
  };
  for (const Case& c : cases) {
    const auto clip = load_clip_wav(c.image);
    ASSERT_TRUE(clip.has_value()) << c.name << ": " << clip.error();
    // Exact comparison works because the divisors are powers of two and the chosen numerators fit
    // into a float.
    EXPECT_EQ(clip->samples, c.samples) << c.name;
  }
}

// Both limits are themselves accepted; the rejection cases below try 7999 and 192001, one step
// outside.
TEST(LoadClipWav, AcceptsRatesFrom8000To192000) {
  for (const std::uint32_t rate : {8000u, 192000u}) {
    EXPECT_EQ(load_clip_wav(wav_image({.rate = rate}, int_samples({1}, 2)))->rate, rate);
  }
}

TEST(LoadClipWav, RejectsWhatItCannotPlay) {
  const std::string one_sample = int_samples({100}, 2);
  struct Case {
    const char* name;
    std::string image;
    std::string error;
  };
  // The rows down to "NaN" expect the bare code, the later ones a detail text after a colon.
  // "truncated data" declares 400 bytes but holds two, and "half a sample" declares two but holds
  // one. "header only" cuts at 36 bytes, after the 12-byte RIFF header and the 24-byte format
  // chunk, just before the data chunk. "odd block align" gives 3 where two channels of two bytes
  // need 4.
  const Case cases[] = {
      {"rate 7999", wav_image({.rate = 7999}, one_sample), "audio_file_unreadable"},
      {"rate 192001", wav_image({.rate = 192001}, one_sample), "audio_file_unreadable"},
      {"rate 0", wav_image({.rate = 0}, one_sample), "audio_file_unreadable"},
      {"no channels", wav_image({.channels = 0, .block_align = 2}, one_sample), "audio_file_unreadable"},
      {"40 bits", wav_image({.bits = 40}, int_samples({1}, 5)), "audio_file_unreadable"},
      {"no samples", wav_image({}, ""), "audio_file_unreadable"},
      {"infinity", wav_image({.format_tag = 3, .bits = 32}, float_samples({0.0f, INFINITY})), "audio_file_unreadable"},
      {"NaN", wav_image({.format_tag = 3, .bits = 32}, float_samples({NAN})), "audio_file_unreadable"},
      {"16-bit float", wav_image({.format_tag = 3, .bits = 16}, one_sample),
       "audio_file_unreadable: unsupported sample width of 16 bits"},
      {"truncated data", wav_image({.data_size = 400}, one_sample),
       "audio_file_unreadable: unexpected end of the data"},
      {"half a sample", wav_image({.data_size = 2}, "\x01"), "audio_file_unreadable: unexpected end of the data"},
      {"not RIFF", "RIFX" + wav_image({}, one_sample).substr(4), "audio_file_unreadable: no RIFF tag found"},
      {"not WAVE", wav_image({}, one_sample).replace(8, 4, "AVI "), "audio_file_unreadable: no WAVE tag found"},
      {"empty", "", "audio_file_unreadable: no RIFF tag found"},
      {"header only", wav_image({}, one_sample).substr(0, 36), "audio_file_unreadable: no data chunk found"},
      {"A-law", wav_image({.format_tag = 6, .bits = 8}, "\x55"), "audio_file_unreadable: unsupported format tag 6"},
      {"odd block align", wav_image({.channels = 2, .block_align = 3}, one_sample),
       "audio_file_unreadable: block align does not match channels and sample size"},
  };
  for (const Case& c : cases) {
    const auto clip = load_clip_wav(c.image);
    ASSERT_FALSE(clip.has_value()) << c.name;
    EXPECT_EQ(clip.error(), c.error) << c.name;
  }
}

TEST(WavReader, SkipsOtherChunksAndSeeksByFrame) {
  std::string image = wav_image({.channels = 2}, int_samples({1, 2, 3, 4, 5, 6}, 2));
  // A "LIST" chunk of odd length (with its pad byte) between "fmt " and "data".
  image.insert(36, std::string("LIST\x03\x00\x00\x00"
                               "abc\x00",
                               12));
  auto reader = WavReader::open_bytes(image);
  ASSERT_TRUE(reader.has_value()) << reader.error().message;
  EXPECT_EQ(reader->total_samples(), 6u);
  // Seeking counts frames while total_samples() counts single samples: frame 2 of a stereo image
  // begins at sample 4, whose value is 5.
  ASSERT_TRUE(reader->seek(2).has_value());
  std::vector<float> tail;
  // Asking for more than is left is not an error; the read gives the two remaining samples.
  ASSERT_TRUE(reader->read_f32(100, tail).has_value());
  EXPECT_EQ(tail, (std::vector<float>{5.0f / 32768, 6.0f / 32768}));
  // Six samples in two channels are three frames, so frame 4 lies beyond the end.
  EXPECT_FALSE(reader->seek(4).has_value());
}

TEST(WavReader, ReadsIntegersAtTheirSignificantBits) {
  struct Case {
    const char* name;
    WavLayout layout;
    std::string data;
    std::vector<std::int32_t> values;
  };
  // Values keep their own width instead of being scaled to a common one. With 20 valid bits in 24
  // the lower four are shifted out, so 0x7FFFF0 becomes 0x7FFFF. 0x7FFF0001 needs 31 bits and a
  // float holds 24, so it only survives if the reader never goes through float.
  const Case cases[] = {
      {"8 bits centred", {.bits = 8}, int_samples({0, 128, 255}, 1), {-128, 0, 127}},
      {"24 bits", {.bits = 24}, int_samples({-8388608, 8388607}, 3), {-8388608, 8388607}},
      {"32 bits exactly", {.bits = 32}, int_samples({0x7FFFFFFF, 0x7FFF0001}, 4), {0x7FFFFFFF, 0x7FFF0001}},
      {"20 of 24 bits", {.bits = 24, .extensible = true, .valid_bits = 20}, int_samples({0x7FFFF0}, 3), {0x7FFFF}},
  };
  for (const auto& c : cases) {
    const std::string image = wav_image(c.layout, c.data);
    auto reader = WavReader::open_bytes(image);
    ASSERT_TRUE(reader.has_value()) << c.name;
    std::vector<std::int32_t> values;
    ASSERT_TRUE(reader->read_i32(reader->total_samples(), values).has_value()) << c.name;
    EXPECT_EQ(values, c.values) << c.name;
  }
  // Float data is refused by the integer read rather than converted.
  const std::string float_image = wav_image({.format_tag = 3, .bits = 32}, float_samples({0.5f}));
  auto floats = WavReader::open_bytes(float_image);
  ASSERT_TRUE(floats.has_value());
  std::vector<std::int32_t> values;
  EXPECT_EQ(floats->read_i32(1, values).error().message, "the samples are not integers");
}

TEST(WavReader, ReadsWhatSoxWritesInEveryFormat) {
  TempDir dir;
  testing::run_tool("sox -n -r 16000 -c 2 -b 16 -e signed-integer " + dir.quoted("s16.wav") +
                    " synth 0.05 sine 300 sine 500 vol 0.7");
  const std::string reference_bytes = testing::read_bytes(dir / "s16.wav");
  auto reference_reader = WavReader::open_bytes(reference_bytes);
  ASSERT_TRUE(reference_reader.has_value());
  const std::vector<float> reference = read_all(*reference_reader);
  // 0.05 s at 16000 Hz is 800 frames, and two channels make 1600 samples.
  ASSERT_EQ(reference.size(), 1600u);

  struct Case {
    const char* name;
    const char* sox_format;
    std::uint16_t bits;
    WavSampleFormat format;
    float tolerance;
  };
  // Going from 16 bits to a wider integer or to a 32-bit float loses nothing, so those rows
  // tolerate no difference. Going down to 8 bits may be off by one step, 1/128.
  const Case cases[] = {
      {"u8", "-b 8 -e unsigned-integer", 8, WavSampleFormat::integer, 1.0f / 128},
      {"s24", "-b 24 -e signed-integer", 24, WavSampleFormat::integer, 0.0f},
      {"s32", "-b 32 -e signed-integer", 32, WavSampleFormat::integer, 0.0f},
      {"f32", "-b 32 -e floating-point", 32, WavSampleFormat::floating, 0.0f},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.name) + ".wav";
    // -D switches off sox's dithering, which would otherwise add noise and make the comparison
    // with the reference unpredictable.
    testing::run_tool("sox -D " + dir.quoted("s16.wav") + " " + c.sox_format + " " + dir.quoted(name));
    const std::string bytes = testing::read_bytes(dir / name);
    auto reader = WavReader::open_bytes(bytes);
    ASSERT_TRUE(reader.has_value()) << c.name << ": " << reader.error().message;
    EXPECT_EQ(reader->wav_format().channels, 2) << c.name;
    EXPECT_EQ(reader->wav_format().sample_rate, 16000u) << c.name;
    EXPECT_EQ(reader->wav_format().bits_per_sample, c.bits) << c.name;
    EXPECT_EQ(reader->wav_format().sample_format, c.format) << c.name;
    const std::vector<float> samples = read_all(*reader);
    // Checked with an assertion because the loop below indexes both vectors with the same counter.
    ASSERT_EQ(samples.size(), reference.size()) << c.name;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      ASSERT_NEAR(samples[i], reference[i], c.tolerance) << c.name << " sample " << i;
    }
  }
}

TEST(WavReader, FileErrorsCarryTheSystemText) {
  TempDir dir;
  const auto missing = WavReader::open_file(dir / "missing.wav");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind, WavError::Kind::io);
  // The message is the Linux text for error number 2, followed by the number itself.
  EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");
}

TEST(EncodeWavPcm16, WritesInterleavedChannels) {
  // Four samples in two channels: the frames are (1, -2) and (3, -4), written in the order given.
  const std::int16_t samples[] = {1, -2, 3, -4};
  const auto bytes = encode_wav_pcm16(2, 8000, samples);
  ASSERT_TRUE(bytes.has_value());
  EXPECT_EQ(*bytes, wav_image({.channels = 2, .rate = 8000}, int_samples({1, -2, 3, -4}, 2)));
  // Without a channel there is no frame size to write, so the encoder gives an error instead of an
  // image.
  EXPECT_FALSE(encode_wav_pcm16(0, 8000, samples).has_value());
}

}  // namespace
}  // namespace tonwick
