// Library store timings on a library of 10,000 five-second takes.
#include "bench_library.h"

#include <benchmark/benchmark.h>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

class LargeLibrary : public benchmark::Fixture {
 public:
  void SetUp(benchmark::State&) override {
    folder_.emplace();
    auto store = Store::open(folder_->path());
    fill_library(*store, kTakes);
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
