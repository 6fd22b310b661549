/*
 * Decodes files made by ffmpeg and sox, along with WAV images built in memory, and checks the
 * 16-bit audio that comes out. Rate and channel count must stay those of the file, sample
 * conversion is pinned to exact values, and content outside the import types must give one fixed
 * error. The last tests cover reading the file from disk, the step that supplies the bytes and
 * enforces the size limit.
 */
#include "audio_convert/import_decoding.h"
#include "audio_convert/import_file.h"

#include "audio_convert/ffmpeg_fixtures.h"
#include "audio_convert/tone_analysis.h"
#include "test_support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <filesystem>
#include <fstream>

namespace tonwick {
namespace {

using testing::ffmpeg_sine_file;
using testing::float_samples;
using testing::int_samples;
using testing::put_le;
using testing::read_bytes;
using testing::run_tool;
using testing::seconds_of;
using testing::TempDir;
using testing::tone_frequency;
using testing::wav_image;
using testing::WavLayout;
using testing::write_bytes;

// The extension of file does double duty: ffmpeg picks the container by it unless options name one
// with -f, and the test passes it to the decoder as the hint.
struct ImportCase {
  const char* file;
  const char* options;
  std::uint32_t rate;
  int channels;
};

TEST(DecodeAudioFile, DecodesEveryImportType) {
  const ImportCase cases[] = {
      {"tone.wav", "-c:a pcm_s16le", 48000, 1},
      {"tone24.wav", "-c:a pcm_s24le", 44100, 2},
      {"tone.aiff", "-c:a pcm_s16be", 22050, 1},
      {"tone.mp3", "-c:a libmp3lame -b:a 128k", 44100, 2},
      {"tone.m4a", "-c:a aac -b:a 128k", 48000, 1},
      {"tone.mp4", "-c:a aac -b:a 128k", 44100, 1},
      {"tone.aac", "-c:a aac -f adts", 44100, 2},
      {"tone.flac", "-c:a flac", 16000, 1},
      {"tone.ogg", "-c:a libvorbis", 44100, 1},
      {"tone.oga", "-c:a libvorbis -f ogg", 48000, 2},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string bytes = ffmpeg_sine_file(dir, c.file, c.options, {.rate = c.rate, .channels = c.channels});
    // The substr(1) drops the dot, so ".wav" becomes "wav". Each file name in the table therefore
    // needs an extension.
    const std::string extension = std::filesystem::path(c.file).extension().string().substr(1);
    // The second, empty hint shows that the content alone is enough to recognise the type.
    for (const std::string& hint : {extension, std::string()}) {
      const auto pcm = decode_audio_file(bytes, hint);
      ASSERT_TRUE(pcm.has_value()) << "hint '" << hint << "': " << pcm.error();
      EXPECT_EQ(pcm->sample_rate, c.rate);
      EXPECT_EQ(pcm->channels, c.channels);
      // The lossy encoders pad the audio, which the 60 ms allow for.
      EXPECT_NEAR(seconds_of(*pcm), 1.0, 0.06);
      EXPECT_NEAR(tone_frequency(*pcm), 440.0, 4.4);
    }
  }
}

TEST(DecodeAudioFile, DecodesSoxFiles) {
  TempDir dir;
  run_tool("sox -n -r 48000 -c 1 -b 16 -e signed-integer " + dir.quoted("tone.wav") + " synth 1 sine 220 vol 0.5");
  run_tool("sox -n -r 44100 -c 1 " + dir.quoted("tone.aif") + " synth 0.5 sine 220");
  for (const char* file : {"tone.wav", "tone.aif"}) {
    const auto pcm = decode_audio_file(read_bytes(dir / file), "");
    ASSERT_TRUE(pcm.has_value()) << file << ": " << pcm.error();
    EXPECT_NEAR(tone_frequency(*pcm), 220.0, 2.2) << file;
  }
}

TEST(DecodeAudioFile, ScalesFloatSamplesBy32768) {
  // Limited to -1 … 1, scaled, limited to 32767, truncated toward zero; NaN gives 0.
  const std::vector<double> values = {-1.0, 1.0,      0.5,       -2.0,     2.0,      -0.50001, 0.99999,
                                      NAN,  INFINITY, -INFINITY, 1e-9,     -1e-9,    3e38,     -3e38};
  // 0.5 becomes 16384, while 1.0 would become 32768 and is limited to 32767. -0.50001 scales to
  // -16384.33 and 0.99999 to 32767.67, and both lose their fraction. 3e38 is still finite as a
  // float, so one list serves both widths.
  const std::vector<std::int16_t> expected = {-32768, 32767, 16384, -32768, 32767, -16384, 32767,
                                              0,      32767, -32768, 0,      0,      32767,  -32768};
  std::string as_float;
  std::string as_double;
  for (const double v : values) {
    as_float += float_samples({static_cast<float>(v)});
    // Writes the bit pattern of the double as eight little-endian bytes, the way a 64-bit float
    // WAV stores it.
    put_le(as_double, std::bit_cast<std::uint64_t>(v), 8);
  }
  for (const auto& [bits, data] : {std::pair{32, as_float}, std::pair{64, as_double}}) {
    // Format tag 3 marks IEEE float samples. Without it the same bytes would be read as integers.
    const auto pcm = decode_audio_file(
        wav_image({.format_tag = 3, .rate = 8000, .bits = static_cast<std::uint16_t>(bits)}, data), "wav");
    ASSERT_TRUE(pcm.has_value()) << bits << " bits: " << pcm.error();
    EXPECT_EQ(pcm->samples, expected) << bits << " bits";
  }
}

TEST(DecodeAudioFile, KeepsTheTopSixteenBitsOfIntegers) {
  // WAV stores 8-bit samples unsigned with silence at 128, so 200 becomes (200 - 128) * 256 =
  // 18432 and 0 becomes -32768.
  const auto eight = decode_audio_file(wav_image({.rate = 8000, .bits = 8}, int_samples({200, 0, 255}, 1)), "");
  ASSERT_TRUE(eight.has_value()) << eight.error();
  EXPECT_EQ(eight->samples, (std::vector<std::int16_t>{18432, -32768, 32512}));
  // 1193046 is 0x123456, whose top 16 bits are 0x1234 = 4660. -1 stays -1 because the low bits are
  // cut off, not rounded.
  const auto wide = decode_audio_file(wav_image({.rate = 8000, .bits = 24}, int_samples({1193046, -1}, 3)), "");
  ASSERT_TRUE(wide.has_value()) << wide.error();
  EXPECT_EQ(wide->samples, (std::vector<std::int16_t>{4660, -1}));
}

TEST(DecodeAudioFile, RefusesWhatIsNoAudioFileOfTheImportTypes) {
  TempDir dir;
  std::vector<std::pair<std::string, std::string>> refused = {
      {"empty", ""},
      {"text", "These are notes, not audio.\n"},
      {"zeros", std::string(4096, '\0')},
  };
  // Containers of other types, even with audio the decoder could read.
  ffmpeg_sine_file(dir, "tone.mkv", "-c:a flac");
  // These calls are made for the files they leave in the folder. The loop below reads the bytes
  // back.
  ffmpeg_sine_file(dir, "tone.avi", "-c:a pcm_s16le");
  run_tool("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc=size=64x64:rate=10:duration=1 -c:v mpeg4 " +
           dir.quoted("video.mp4"));
  for (const char* file : {"tone.mkv", "tone.avi", "video.mp4"}) refused.emplace_back(file, read_bytes(dir / file));
  // A playlist would make the decoder read other files.
  refused.emplace_back("playlist", "#EXTM3U\n#EXTINF:1,\n" + (dir / "tone.mkv").string() + "\n");
  for (const auto& [name, bytes] : refused) {
    // A hint must not open a door: neither the true container name "mkv" for the Matroska file nor
    // an unknown or path-like hint may change the answer.
    for (const char* hint : {"", "mp3", "mkv", "m3u8", "../x"}) {
      EXPECT_EQ(decode_audio_file(bytes, hint).error(), "unsupported_audio_format") << name << " hint " << hint;
    }
  }
}

TEST(DecodeAudioFile, RefusesAWavFileWithoutSamples) {
  EXPECT_EQ(decode_audio_file(wav_image({}, ""), "wav").error(), "unsupported_audio_format");
}

TEST(DecodeAudioFile, SkipsDamagedDataAndDecodesWhatFollows) {
  TempDir dir;
  std::string bytes = ffmpeg_sine_file(dir, "tone.mp3", "-c:a libmp3lame -b:a 128k");
  // Overwrite a stretch in the middle with noise that breaks the frames there.
  for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 600; ++i) bytes[i] = static_cast<char>(i * 7919);
  const auto pcm = decode_audio_file(bytes, "mp3");
  ASSERT_TRUE(pcm.has_value()) << pcm.error();
  // At 128 kbit/s the 600 damaged bytes cover about 38 ms, so the bound of 0.8 s leaves ample room
  // for neighbouring frames that are lost with them.
  EXPECT_GT(seconds_of(*pcm), 0.8);
  // The last 0.3 s lie well behind the damage.
  PcmAudio tail = *pcm;
  // 13230 samples are 0.3 s of mono at 44100 Hz, the defaults of Sine. Other defaults would need
  // another number here.
  tail.samples.erase(tail.samples.begin(), tail.samples.end() - 13230);
  EXPECT_NEAR(tone_frequency(tail), 440.0, 4.4);
}

TEST(ReadImportFile, AcceptsUpTo64MiBAndRefusesOneByteMore) {
  TempDir dir;
  // resize_file needs an existing file, so the comma expression first writes one byte and then
  // yields the path. Growing the file fills it with zeros, which spares the test building 64 MiB
  // in memory.
  std::filesystem::resize_file((write_bytes(dir / "limit.wav", "x"), dir / "limit.wav"), kMaxImportBytes);
  std::filesystem::resize_file((write_bytes(dir / "over.wav", "x"), dir / "over.wav"), kMaxImportBytes + 1);
  const auto limit = read_import_file(dir / "limit.wav");
  ASSERT_TRUE(limit.has_value()) << limit.error();
  EXPECT_EQ(limit->size(), kMaxImportBytes);
  EXPECT_EQ(read_import_file(dir / "over.wav").error(), "audio_too_large");
}

TEST(ReadImportFile, ReadsFilesThatHoldMoreThanTheirSizeSays) {
  // The system's status files announce a size of 0 and still hold text.
  const auto status = read_import_file("/proc/self/status");
  ASSERT_TRUE(status.has_value()) << status.error();
  EXPECT_NE(status->find("Name:"), std::string::npos);
  // The closing line break shows that the text was read to its end and not cut off.
  EXPECT_EQ(status->back(), '\n');
}

TEST(ReadImportFile, AnswersTheSystemsTextWhenTheFileIsMissing) {
  TempDir dir;
  // The system's text comes without a prefix, unlike the one convert_audio reports for a missing
  // folder.
  EXPECT_EQ(read_import_file(dir / "gone.mp3").error(), "No such file or directory (os error 2)");
}

}  // namespace
}  // namespace tonwick
