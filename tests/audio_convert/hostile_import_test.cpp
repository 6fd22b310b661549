// Import decoding of damaged and hostile files: sizes in headers that the file
// cannot back, compressed audio that would decode to gigabytes, and streams
// that change their channel count or rate half-way.

#include "audio_convert/ffmpeg.h"
#include "audio_convert/import_decoding.h"

#include "audio_convert/ffmpeg_fixtures.h"
#include "audio_convert/tone_analysis.h"
#include "test_support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstring>

namespace tonwick {
namespace {

using testing::ffmpeg_sine_file;
using testing::int_samples;
using testing::put_le;
using testing::read_bytes;
using testing::run_tool;
using testing::seconds_of;
using testing::TempDir;
using testing::tone_frequency;
using testing::wav_image;

long peak_memory_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// The peak memory may grow by this much while one small file decodes.
constexpr long kModestGrowthKib = 256 * 1024;

// A WAV file of a few dozen bytes whose INFO list announces a title of almost 2 GiB.
std::string wav_with_huge_info_chunk() {
  std::string fmt;
  put_le(fmt, 1, 2);
  put_le(fmt, 1, 2);
  put_le(fmt, 8000, 4);
  put_le(fmt, 16000, 4);
  put_le(fmt, 2, 2);
  put_le(fmt, 16, 2);
  std::string out = "RIFF";
  put_le(out, 0x7FFFFFF0, 4);
  out += "WAVEfmt ";
  put_le(out, fmt.size(), 4);
  out += fmt;
  out += "LIST";
  put_le(out, 0x7FFFFFE0, 4);
  out += "INFOINAM";
  put_le(out, 0x7FFFFF00, 4);
  return out + "x";
}

// `bytes` with the 32-bit big-endian field `offset` bytes after the box type `box` set to `value`.
std::string with_box_field(std::string bytes, std::string_view box, std::size_t offset, std::uint32_t value) {
  const std::size_t at = bytes.find(box);
  EXPECT_NE(at, std::string::npos) << box;
  if (at == std::string::npos) return bytes;
  for (int i = 0; i < 4; ++i) bytes[at + box.size() + offset + i] = static_cast<char>(value >> (24 - 8 * i));
  return bytes;
}

TEST(HostileImport, SizesTheFileCannotBackCostNoMemory) {
  TempDir dir;
  const std::string m4a = ffmpeg_sine_file(dir, "tone.m4a", "-c:a aac -b:a 64k");
  // Entry counts of the sample tables: the field after the version and flags (stsz: after the sample size too).
  const struct {
    const char* name;
    std::string bytes;
    const char* hint;
  } cases[] = {
      {"wav info chunk", wav_with_huge_info_chunk(), "wav"},
      {"m4a stts", with_box_field(m4a, "stts", 4, 0x3FFFFFFF), "m4a"},
      {"m4a stsc", with_box_field(m4a, "stsc", 4, 0x3FFFFFFF), "m4a"},
      {"m4a stsz", with_box_field(m4a, "stsz", 8, 0x3FFFFFFF), "m4a"},
      {"m4a stco", with_box_field(m4a, "stco", 4, 0x3FFFFFFF), "m4a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const long before = peak_memory_kib();
    const auto pcm = decode_audio_file(c.bytes, c.hint);
    EXPECT_LT(peak_memory_kib() - before, kModestGrowthKib);
    if (!pcm) {
      EXPECT_EQ(pcm.error(), "unsupported_audio_format");
    }
  }
}

TEST(HostileImport, FfmpegRefusesSingleAllocationsBeyondTheCap) {
  decode_audio_file("", "");  // any decoding sets the library up
  void* beyond = av_malloc(ffmpeg::kMaxAllocationBytes + 1);
  EXPECT_EQ(beyond, nullptr);
  av_free(beyond);
  void* real = av_malloc(16 << 20);  // a large chunk of a real file
  EXPECT_NE(real, nullptr);
  av_free(real);
}

TEST(HostileImport, RefusesAudioLongerThanTheLimit) {
  TempDir dir;
  // A minute of silence compresses to a few kilobytes.
  run_tool("ffmpeg -nostdin -loglevel error -y -f lavfi -i anullsrc=r=48000:cl=mono -t 60 -c:a flac " +
           dir.quoted("silence.flac"));
  const std::string flac = read_bytes(dir / "silence.flac");
  ASSERT_LT(flac.size(), 64u * 1024);
  EXPECT_EQ(decode_audio_file(flac, "flac", {.max_samples = 48000}).error(),
            "audio_too_large: the decoded audio holds more than 48000 samples");
  EXPECT_EQ(decode_audio_file(flac, "flac").value().samples.size(), 60u * 48000);

  // The limit counts samples of all channels, and exactly the limit is accepted.
  const std::string wav = wav_image({.channels = 2}, int_samples(std::vector<std::int64_t>(1000, 7), 2));
  EXPECT_EQ(decode_audio_file(wav, "wav", {.max_samples = 1000}).value().samples.size(), 1000u);
  EXPECT_EQ(decode_audio_file(wav, "wav", {.max_samples = 999}).error(),
            "audio_too_large: the decoded audio holds more than 999 samples");
}

// A part of the audio from `from` to `to` seconds.
PcmAudio slice(const PcmAudio& pcm, double from, double to) {
  const auto frame = [&](double seconds) {
    return std::min(pcm.samples.size(), static_cast<std::size_t>(seconds * pcm.sample_rate) * pcm.channels);
  };
  PcmAudio part = pcm;
  part.samples.assign(pcm.samples.begin() + frame(from), pcm.samples.begin() + frame(to));
  return part;
}

struct LayoutChange {
  const char* name;
  std::uint32_t first_rate;
  int first_channels;
  std::uint32_t second_rate;
  int second_channels;
};

constexpr const char* kMp3 = "-c:a libmp3lame -b:a 128k";

class HostileImportLayout : public ::testing::TestWithParam<LayoutChange> {};

// Two MP3 files one after the other, as joined files and broadcast recordings
// are: the second part's buffers are converted to the first part's layout.
TEST_P(HostileImportLayout, KeepsTheFirstBuffersLayout) {
  const LayoutChange& c = GetParam();
  TempDir dir;
  const std::string mp3 =
      ffmpeg_sine_file(dir, "first.mp3", kMp3, {.hertz = 440, .rate = c.first_rate, .channels = c.first_channels}) +
      ffmpeg_sine_file(dir, "second.mp3", kMp3, {.hertz = 660, .rate = c.second_rate, .channels = c.second_channels});
  const auto pcm = decode_audio_file(mp3, "mp3");
  ASSERT_TRUE(pcm.has_value()) << pcm.error();
  EXPECT_EQ(pcm->sample_rate, c.first_rate);
  EXPECT_EQ(pcm->channels, c.first_channels);
  EXPECT_NEAR(seconds_of(*pcm), 2.0, 0.1);
  for (int channel = 0; channel < c.first_channels; ++channel) {
    EXPECT_NEAR(tone_frequency(slice(*pcm, 0.0, 0.9), channel), 440.0, 4.4);
    EXPECT_NEAR(tone_frequency(slice(*pcm, 1.1, 2.0), channel), 660.0, 6.6);
  }
}

INSTANTIATE_TEST_SUITE_P(
    MidStream, HostileImportLayout,
    ::testing::Values(LayoutChange{"MonoToStereo", 44100, 1, 44100, 2},
                      LayoutChange{"StereoToMono", 48000, 2, 48000, 1},
                      LayoutChange{"MonoToStereoAndRate", 44100, 1, 48000, 2}),
    [](const ::testing::TestParamInfo<LayoutChange>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tonwick
