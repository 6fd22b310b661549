// Library store timings on a library of 10,000 five-second takes.
#include "store/store.h"
#include "util/uuid.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

constexpr int kTakes = 10000;
constexpr int kWaveformPoints = 100;  // 50 ms per level value over 5 s

ClipSummary five_second_clip() {
  ClipSummary clip{new_id(), {}, 5000};
  for (int i = 0; i < kWaveformPoints; ++i) clip.waveform.push_back(0.2f + 0.6f * std::fabs(std::sin(i * 0.37f)));
  return clip;
}

std::string five_second_wav() { return std::string(44 + 5 * 48000 * 2, '\0'); }

class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (fs::temp_directory_path() / "tonwick-bench-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~BenchFolder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A saved library like a long-time user's: sessions with event logs and 10,000 takes.
void fill_library(Store& store) {
  for (int s = 0; s < 50; ++s) {
    Json events = Json::array();
    for (int e = 1; e <= 200; ++e) {
      events.push_back(Json{{"created_at", 1733000000000 + e},
                            {"cursor", std::to_string(e)},
                            {"sequence", e},
                            {"take_id", new_id()},
                            {"type", "recording.saved"}});
    }
    store.db.sessions.push_back(Json{{"id", new_id()},
                                     {"title", "Session " + std::to_string(s)},
                                     {"script", std::string(400, 's')},
                                     {"goal", "Slower, clearer vowels"},
                                     {"shared", true},
                                     {"status", "ended"},
                                     {"events", std::move(events)},
                                     {"sequence", 200},
                                     {"notes", Json::array()}});
  }
  for (int i = 0; i < kTakes; ++i) {
    const ClipSummary clip = five_second_clip();
    Json waveform = Json::array();
    for (const float v : clip.waveform) waveform.push_back(static_cast<double>(v));
    store.db.recordings.push_back(Json{{"id", clip.id},
                                       {"take_id", clip.id},
                                       {"title", "Take " + std::to_string(i)},
                                       {"created_at", 1733000000000 + i},
                                       {"duration_ms", 5000},
                                       {"waveform", std::move(waveform)},
                                       {"category", "발음"},
                                       {"tags", {"vowels", "slow"}},
                                       {"session_id", nullptr},
                                       {"metadata_revision", new_id()},
                                       {"reflection", "Better than yesterday."},
                                       {"reflection_revision", new_id()},
                                       {"deleted_at", nullptr},
                                       {"imported", false}});
  }
}

class LargeLibrary : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State&) override {
    folder_.emplace();
    auto store = Store::open(folder_->path());
    fill_library(*store);
    if (!store->save()) std::abort();
  }
  void TearDown(benchmark::State&) override { folder_.reset(); }

 protected:
  std::optional<BenchFolder> folder_;
};

BENCHMARK_DEFINE_F(LargeLibrary, Open)(benchmark::State& state) {
  for (auto _ : state) {
    auto store = Store::open(folder_->path());
    benchmark::DoNotOptimize(store);
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(folder_->path() / "library.json")) / 1e6;
}

BENCHMARK_DEFINE_F(LargeLibrary, Save)(benchmark::State& state) {
  auto store = Store::open(folder_->path());
  for (auto _ : state) {
    if (!store->save()) state.SkipWithError("save failed");
  }
}

BENCHMARK_DEFINE_F(LargeLibrary, AddRecording)(benchmark::State& state) {
  auto store = Store::open(folder_->path());
  const std::string wav = five_second_wav();
  for (auto _ : state) {
    const auto record = store->add_recording(five_second_clip(), wav, "", false);
    if (!record) state.SkipWithError("add_recording failed");
  }
}

BENCHMARK_REGISTER_F(LargeLibrary, Open)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_REGISTER_F(LargeLibrary, Save)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_REGISTER_F(LargeLibrary, AddRecording)->Unit(benchmark::kMillisecond)->MinTime(2);

}  // namespace
}  // namespace tonwick

BENCHMARK_MAIN();
