// Import through the real audio engine object (on the scripted device layer,
// which loading a clip never touches): WAV files made by sox.

#include "audio/mic_play_backend.h"
#include "audio_convert/import_decoding.h"
#include "platform/audio/fake_host.h"
#include "platform/opener/fake_opener.h"
#include "studio/audio_files.h"
#include "test_support/audio_fixtures.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

using testing::read_bytes;
using testing::run_tool;
using testing::TempDir;

// Gives each test its own empty library and a studio opened on it, with a second folder for the
// source files so that they never mix with the stored audio.
class EngineImport : public ::testing::Test {
 protected:
  void SetUp() override {
    auto host = std::make_shared<FakeAudioHost>();
    // The lambda holds its own share of the host, which therefore lives as long as the factory
    // does.
    auto opened = open_studio(library_.path(), [host] { return std::make_unique<MicPlayBackend>(host); },
                              {opener_});
    ASSERT_TRUE(opened) << opened.error();
    studio_.emplace(std::move(*opened));
  }

  // Imports `file` and answers the stored take's WAV file, or the error text.
  std::expected<std::string, std::string> import(const std::string& file) {
    const auto reply = answer_chosen_file(*studio_, "local_import", Json::object(), files_ / file);
    if (!reply) return std::unexpected(reply.error());
    // Reads the first record, so a test may import only one file before using this answer.
    const std::string id = studio_->store.db.recordings.at(0)["id"];
    return read_bytes(library_.path() / "audio" / (id + ".wav"));
  }

  TempDir files_;
  TempFolder library_;
  FakeOpener opener_;
  // Declared last and so destroyed first, while the library folder and the opener still exist.
  std::optional<Studio> studio_;
};

TEST_F(EngineImport, AWavFileTheEngineReadsIsKeptAsItIs) {
  run_tool("sox -n -r 44100 -c 2 -b 24 -e signed-integer " + files_.quoted("stereo.wav") + " synth 0.5 sine 330");
  const auto stored = import("stereo.wav");
  ASSERT_TRUE(stored) << stored.error();
  // Comparing bytes, not samples, also catches a file that was re-encoded without loss. The source
  // has 24-bit samples, which a conversion to 16 bits would cut.
  EXPECT_EQ(*stored, read_bytes(files_ / "stereo.wav"));
  EXPECT_EQ(studio_->store.db.recordings[0]["duration_ms"], 500);
}

TEST_F(EngineImport, AWavFileTheEngineCannotReadIsDecoded) {
  run_tool("sox -n -r 16000 -c 1 -e a-law " + files_.quoted("alaw.wav") + " synth 0.25 sine 330");
  const auto stored = import("alaw.wav");
  ASSERT_TRUE(stored) << stored.error();
  const auto pcm = decode_wav_pcm16(*stored);
  ASSERT_TRUE(pcm) << pcm.error();
  EXPECT_EQ(pcm->sample_rate, 16000U);
  EXPECT_EQ(pcm->channels, 1U);
  // 0.25 s at 16000 Hz is 4000 samples. Decoded to 16 bits they take 8000 bytes, after a WAV
  // header of 44.
  EXPECT_EQ(pcm->samples.size(), 4000U);
  EXPECT_EQ(stored->size(), 44U + 8000U);
}

TEST_F(EngineImport, AudioTheEngineCannotPlayIsNotStored) {
  // Mono 16-bit PCM, ordinary except for its rate of 6000 Hz.
  run_tool("sox -n -r 6000 -c 1 -b 16 " + files_.quoted("slow.wav") + " synth 0.25 sine 330");
  const auto stored = import("slow.wav");
  ASSERT_FALSE(stored);
  EXPECT_FALSE(stored.error().empty());
  // A refused import must leave neither a record nor an audio file behind, so both places are
  // checked.
  EXPECT_TRUE(studio_->store.db.recordings.empty());
  EXPECT_TRUE(std::filesystem::is_empty(library_.path() / "audio"));
}

}  // namespace
}  // namespace tonwick
