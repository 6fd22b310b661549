// The desktop program's way to the codecs: FFmpeg stays out of the process
// until the first export or import, which loads the module beside the program.
// This test program is built beside the module and links the codecs the way
// Tonwick does.

#include "audio_convert/export_conversion.h"
#include "audio_convert/import_decoding.h"
#include "util/work_abandoned.h"

#include "audio_convert/tone_analysis.h"
#include "test_support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stop_token>
#include <string>

namespace tonwick {
namespace {

using testing::read_bytes;
using testing::TempDir;
using testing::tone_frequency;
using testing::tone_pcm;

bool ffmpeg_loaded() {
  std::ifstream maps("/proc/self/maps");
  std::string line;
  while (std::getline(maps, line)) {
    if (line.find("libavcodec.so") != std::string::npos) return true;
  }
  return false;
}

TEST(CodecsOnDemand, LoadFfmpegAtTheFirstUseAndConvertThroughIt) {
  ASSERT_FALSE(ffmpeg_loaded()) << "FFmpeg is loaded before any export or import";
  TempDir dir;
  const auto written = convert_audio(tone_pcm(440, 48000, 1, 1.0), AudioFileFormat::mp3, dir / "take.mp3");
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_TRUE(ffmpeg_loaded());

  const auto back = decode_audio_file(read_bytes(dir / "take.mp3"), "mp3");
  ASSERT_TRUE(back.has_value()) << back.error();
  EXPECT_NEAR(tone_frequency(*back), 440, 5);

  const auto flac = encode_flac_bytes(tone_pcm(220, 44100, 2, 0.5));
  ASSERT_TRUE(flac.has_value()) << flac.error();
  const auto decoded = decode_audio_file(*flac, "flac");
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->channels, 2);
  EXPECT_NEAR(tone_frequency(*decoded), 220, 5);
}

TEST(CodecsOnDemand, HandTheStopTokenToTheModule) {
  const PcmAudio take = tone_pcm(220, 44100, 1, 0.5);
  const auto flac = encode_flac_bytes(take);
  ASSERT_TRUE(flac.has_value()) << flac.error();
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(encode_flac_bytes(take, stop.get_token()).error(), kWorkAbandoned);
  EXPECT_EQ(decode_audio_file(*flac, "flac", {}, stop.get_token()).error(), kWorkAbandoned);
}

TEST(CodecsOnDemand, PassTheModulesRefusalOn) {
  EXPECT_EQ(decode_audio_file("not audio at all", "").error(), "unsupported_audio_format");
}

}  // namespace
}  // namespace tonwick
