/*
 * Encodes generated tones and reads them back through the import decoder. M4A and MP3 lose detail,
 * so they are compared by rate, channels, length and pitch, while FLAC must return the exact
 * samples. Further tests look at the folder after an export and at the error texts of refused
 * ones.
 */
#include "audio_convert/export_conversion.h"
#include "audio_convert/import_decoding.h"

#include "audio_convert/tone_analysis.h"
#include "test_support/audio_fixtures.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

using testing::read_bytes;
using testing::seconds_of;
using testing::TempDir;
using testing::tone_frequency;
using testing::tone_pcm;
using testing::write_bytes;

// The audio in pcm carries its own rate and channel count. The last two fields differ from it
// where the export resamples or folds.
struct ExportCase {
  const char* name;
  AudioFileFormat format;
  const char* file;
  PcmAudio pcm;
  std::uint32_t rate;       // of the exported file
  std::uint16_t channels;   // of the exported file
};

TEST(ConvertAudio, WritesFilesThatDecodeBackToTheTone) {
  const ExportCase cases[] = {
      {"m4a mono 48000", AudioFileFormat::m4a, "take.m4a", tone_pcm(440, 48000, 1, 1.0), 48000, 1},
      {"mp3 mono 48000", AudioFileFormat::mp3, "take.mp3", tone_pcm(440, 48000, 1, 1.0), 48000, 1},
      {"m4a stays at 44100", AudioFileFormat::m4a, "b.m4a", tone_pcm(440, 44100, 2, 1.0), 44100, 2},
      {"mp3 from 22050", AudioFileFormat::mp3, "c.mp3", tone_pcm(440, 22050, 1, 1.0), 48000, 1},
      {"m4a from six channels", AudioFileFormat::m4a, "d.m4a", tone_pcm(440, 16000, 6, 1.0), 48000, 2},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(convert_audio(c.pcm, c.format, dir / c.file).has_value());
    // The empty hint makes the decoder recognise the format from the bytes alone.
    const auto back = decode_audio_file(read_bytes(dir / c.file), "");
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->sample_rate, c.rate);
    EXPECT_EQ(back->channels, c.channels);
    // Lossy encoders pad the start and end of the audio, so the length is compared only to within
    // 60 ms.
    EXPECT_NEAR(seconds_of(*back), 1.0, 0.06);
    EXPECT_NEAR(tone_frequency(*back), 440.0, 440.0 * 0.01);
  }
}

TEST(ConvertAudio, ReplacesAnExistingFileAndLeavesNoTemporaryFile) {
  TempDir dir;
  write_bytes(dir / "take.mp3", "old content");
  ASSERT_TRUE(convert_audio(tone_pcm(220, 48000, 1, 0.5), AudioFileFormat::mp3, dir / "take.mp3").has_value());
  // An MP3 that starts with its ID3 tag shows that the old content is gone, not merely appended
  // to.
  EXPECT_EQ(read_bytes(dir / "take.mp3").substr(0, 3), "ID3");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);
}

TEST(ConvertAudio, AcceptsOnlyM4aAndMp3) {
  TempDir dir;
  for (const auto format : {AudioFileFormat::wav, AudioFileFormat::flac, AudioFileFormat::other}) {
    EXPECT_EQ(convert_audio(tone_pcm(220, 48000, 1, 0.1), format, dir / "x").error(), "unsupported_audio_format");
  }
  // A refusal must leave nothing behind, not even an empty or temporary file.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(ConvertAudio, ReportsAFolderThatDoesNotExist) {
  TempDir dir;
  EXPECT_EQ(convert_audio(tone_pcm(220, 48000, 1, 0.1), AudioFileFormat::m4a, dir / "missing" / "take.m4a").error(),
            "audio_encode_failed: No such file or directory (os error 2)");
}

TEST(EncodeFlacBytes, IsLosslessAtTheSourceRateAndLayout) {
  // Rates and layouts that an M4A or MP3 export would change, such as 22050 Hz or three channels,
  // must pass through FLAC untouched.
  for (const auto& pcm : {tone_pcm(330, 48000, 1, 1.5), tone_pcm(330, 22050, 2, 0.3), tone_pcm(330, 8000, 3, 0.2)}) {
    const auto bytes = encode_flac_bytes(pcm);
    ASSERT_TRUE(bytes.has_value()) << bytes.error();
    EXPECT_EQ(bytes->substr(0, 4), "fLaC");
    const auto back = decode_audio_file(*bytes, "flac");
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->samples, pcm.samples);
    EXPECT_EQ(back->sample_rate, pcm.sample_rate);
    EXPECT_EQ(back->channels, pcm.channels);
  }
}

TEST(EncodeFlacBytes, UsesBlocksOf4096FramesAnd16Bits) {
  // Half a second is 24000 frames: five full blocks and a shorter last one of 3520. The header's
  // minimum leaves out the last block, so both sizes read 4096.
  const auto bytes = encode_flac_bytes(tone_pcm(330, 48000, 1, 0.5));
  ASSERT_TRUE(bytes.has_value()) << bytes.error();
  // STREAMINFO follows "fLaC" and its 4-byte block header: minimum and maximum block size, then
  // the sample rate, channels and bits per sample packed from byte 18 on.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<unsigned char>((*bytes)[i])); };
  EXPECT_EQ((byte(8) << 8) | byte(9), 4096u);
  EXPECT_EQ((byte(10) << 8) | byte(11), 4096u);
  // The 5-bit sample size is stored less one and straddles two bytes: its top bit is the lowest of
  // byte 20, the other four are the upper half of byte 21. A stored 15 means 16 bits.
  EXPECT_EQ(((byte(20) & 1u) << 4 | byte(21) >> 4) + 1, 16u);
}

TEST(EncodeFlacBytes, AnswersTheEncodersTextForAFormatItCannotTake) {
  // A sample rate of 0 reaches the encoder as it is. The resampling that would count it as one
  // belongs to the other exports.
  EXPECT_EQ(encode_flac_bytes({{}, 0, 1}).error(), "output type: Invalid argument");
}

}  // namespace
}  // namespace tonwick
