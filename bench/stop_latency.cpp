// How soon the long steps return once their stop token is triggered: a 60-minute
// MP3 decoded for import, a 5-minute take exported to MP3 and a backup of a 500 MB
// library. Each step runs on a thread of its own and is stopped once it has run a
// while; printed is the time from the stop request to the step's return, and its error.
// Run it by hand in both builds (the debug build with sanitizers is the slow case):
//   build/dev/bench/stop_latency
//   build/release/bench/stop_latency
// The MP3 is made once by the ffmpeg command-line program in a temporary folder.

#include "audio_convert/export_conversion.h"
#include "audio_convert/import_decoding.h"
#include "bench_library.h"
#include "recording_backup/recording_backup.h"
#include "util/atomic_file.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <numbers>
#include <stop_token>
#include <string>
#include <thread>

namespace tonwick {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Runs `step` for `run_before_stop`, stops it and prints how long it took to return.
void measure(const char* name, std::chrono::milliseconds run_before_stop,
             const std::function<std::string(std::stop_token)>& step) {
  std::stop_source stop;
  std::string outcome;
  Clock::time_point returned;
  std::jthread worker([&] {
    outcome = step(stop.get_token());
    returned = Clock::now();
  });
  std::this_thread::sleep_for(run_before_stop);
  const Clock::time_point requested = Clock::now();
  stop.request_stop();
  worker.join();
  const double ms = std::chrono::duration<double, std::milli>(returned - requested).count();
  if (ms < 0) {
    std::printf("%-28s ended %.0f ms before the stop: %s\n", name, -ms, outcome.c_str());
  } else {
    std::printf("%-28s returned %.1f ms after the stop: %s\n", name, ms, outcome.c_str());
  }
}

template <typename T>
std::string outcome_of(const std::expected<T, std::string>& result) {
  return result ? "completed" : result.error();
}

PcmAudio tone(double seconds) {
  constexpr std::uint32_t kRate = 48000;
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  PcmAudio pcm{.samples = std::vector<std::int16_t>(frames), .sample_rate = kRate, .channels = 1};
  for (std::size_t i = 0; i < frames; ++i) {
    pcm.samples[i] = static_cast<std::int16_t>(12000 * std::sin(2 * std::numbers::pi * 220 * i / kRate));
  }
  return pcm;
}

std::string hour_of_mp3(const fs::path& folder) {
  const fs::path file = folder / "hour.mp3";
  const std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=frequency=220:sample_rate=48000 "
                              "-t 3600 -b:a 128k '" + file.string() + "'";
  if (std::system(command.c_str()) != 0) std::abort();
  return read_file(file).value();
}

void make_library(const fs::path& data) {
  fs::create_directories(data / "audio");
  std::ofstream(data / "library.json") << R"({"schema": 1, "recordings": []})";
  const std::string take(5'000'000, 'x');
  for (int i = 0; i < 100; ++i) std::ofstream(data / "audio" / ("take-" + std::to_string(i) + ".wav")) << take;
}

}  // namespace
}  // namespace tonwick

int main() {
  using namespace tonwick;
  const BenchFolder folder;
  const std::string mp3 = hour_of_mp3(folder.path());
  measure("decode 60-minute MP3", std::chrono::seconds(1), [&](std::stop_token stop) {
    return outcome_of(decode_audio_file(mp3, "mp3", {}, std::move(stop)));
  });

  const PcmAudio take = tone(300);
  const fs::path exported = folder.path() / "take.mp3";
  measure("export 5-minute take as MP3", std::chrono::seconds(1), [&](std::stop_token stop) {
    return outcome_of(convert_audio(take, AudioFileFormat::mp3, exported, std::move(stop)));
  });

  const fs::path data = folder.path() / "Tonwick";
  const fs::path destination = folder.path() / "backups";
  make_library(data);
  fs::create_directory(destination);
  ::sync();
  measure("backup of 500 MB", std::chrono::milliseconds(150), [&](std::stop_token stop) {
    return outcome_of(backup_recordings_blocking(data, destination, {}, std::move(stop)));
  });
  std::printf("left behind: export %s, backup folders %zu\n", fs::exists(exported) ? "written" : "none",
              static_cast<std::size_t>(std::distance(fs::directory_iterator(destination), fs::directory_iterator())));
  return 0;
}
