// Import decoding and export encoding given up when their stop token is
// triggered: before they start, and while they run on a thread of their own.

#include "audio_convert/export_conversion.h"
#include "audio_convert/import_decoding.h"
#include "audio_convert/import_file.h"
#include "util/work_abandoned.h"

#include "audio_convert/ffmpeg_fixtures.h"
#include "audio_convert/tone_analysis.h"
#include "test_support/audio_fixtures.h"
#include "test_support/eventually.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <time.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>

namespace tonwick {
namespace {

namespace fs = std::filesystem;
using testing::ffmpeg_sine_file;
using testing::read_bytes;
using testing::Sine;
using testing::TempDir;
using testing::tone_pcm;
using testing::write_bytes;

// Processor time the worker spends in a step before it is stopped: past the step's
// start, while far more of its work is still ahead (each step below takes a
// second or more of processor time in the debug build).
constexpr std::chrono::milliseconds kSeenRunning{100};

std::chrono::nanoseconds processor_time(clockid_t clock) {
  timespec now{};
  ::clock_gettime(clock, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A step's outcome: "done" or its error.
using Step = std::function<std::string(std::stop_token)>;

template <typename T>
std::string outcome_of(const std::expected<T, std::string>& result) {
  return result ? "done" : result.error();
}

std::string stopped_before_the_start(const Step& step) {
  std::stop_source stop;
  stop.request_stop();
  return step(stop.get_token());
}

// Runs `step` on a thread of its own and triggers its stop once the thread has
// spent kSeenRunning of processor time in it (or the step has ended, too soon).
std::string stopped_while_running(const Step& step) {
  std::stop_source stop;
  std::atomic<bool> ended = false;
  std::string outcome;
  std::jthread worker([&] {
    outcome = step(stop.get_token());
    ended = true;
  });
  clockid_t clock{};
  EXPECT_EQ(::pthread_getcpuclockid(worker.native_handle(), &clock), 0);
  // Bounded only so that a step that never returns ends the test.
  eventually([&] { return ended || processor_time(clock) >= kSeenRunning; }, std::chrono::minutes(5));
  stop.request_stop();
  worker.join();
  return outcome;
}

// Every file below `folder` with its content.
std::map<std::string, std::string> files_in(const fs::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    files[fs::relative(entry.path(), folder).string()] = read_bytes(entry.path());
  }
  return files;
}

// `audio` played `times` times in a row.
PcmAudio repeated(PcmAudio audio, int times) {
  const std::vector<std::int16_t> once = audio.samples;
  for (int i = 1; i < times; ++i) audio.samples.insert(audio.samples.end(), once.begin(), once.end());
  return audio;
}

TEST(StoppedConversion, GivesUpBeforeOrWhileItRunsAndWritesNothing) {
  TempDir dir;
  const std::string mp3 = ffmpeg_sine_file(dir, "five-minutes.mp3", "-b:a 128k", Sine{.seconds = 300, .rate = 48000});
  fs::remove(dir / "five-minutes.mp3");
  const PcmAudio take = repeated(tone_pcm(440, 48000, 1, 1.0), 300);
  const PcmAudio wide = repeated(tone_pcm(440, 22050, 6, 1.0), 120);
  write_bytes(dir / "earlier.m4a", "an earlier export");

  struct Case {
    const char* name;
    Step step;
  };
  const Case cases[] = {
      {"decode MP3", [&](std::stop_token stop) { return outcome_of(decode_audio_file(mp3, "mp3", {}, stop)); }},
      {"encode FLAC", [&](std::stop_token stop) { return outcome_of(encode_flac_bytes(take, stop)); }},
      {"export MP3",
       [&](std::stop_token stop) {
         return outcome_of(convert_audio(take, AudioFileFormat::mp3, dir / "take.mp3", stop));
       }},
      {"export M4A over an earlier file",
       [&](std::stop_token stop) {
         return outcome_of(convert_audio(take, AudioFileFormat::m4a, dir / "earlier.m4a", stop));
       }},
      {"export MP3 of six channels at 22050 Hz",
       [&](std::stop_token stop) {
         return outcome_of(convert_audio(wide, AudioFileFormat::mp3, dir / "wide.mp3", stop));
       }},
  };
  const auto files_before = files_in(dir.path());
  for (const Case& c : cases) {
    EXPECT_EQ(stopped_before_the_start(c.step), kWorkAbandoned) << c.name << ", stopped before the start";
    EXPECT_EQ(stopped_while_running(c.step), kWorkAbandoned) << c.name << ", stopped while it runs";
    EXPECT_EQ(files_in(dir.path()), files_before) << c.name;
  }
}

TEST(StoppedConversion, ReadsNoImportFileOnceStopped) {
  TempDir dir;
  write_bytes(dir / "take.mp3", "bytes");
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(read_import_file(dir / "take.mp3", stop.get_token()).error(), kWorkAbandoned);
}

}  // namespace
}  // namespace tonwick
