// Library store timings on a library of 10,000 five-second takes. Save and
// add_recording are timed beside their floor, the atomic write of the same
// bytes, in the same run; the counters give the medians and the ratios.
#include "bench_library.h"
#include "util/atomic_file.h"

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
  fs::path library_file() const { return folder_->path() / "library.json"; }
  fs::path floor_file() const { return folder_->path() / "floor.json"; }

  std::optional<BenchFolder> folder_;
};

BENCHMARK_DEFINE_F(LargeLibrary, Open)(benchmark::State& state) {
  for (auto _ : state) {
    auto store = Store::open(folder_->path());
    benchmark::DoNotOptimize(store);
  }
  state.counters["file_MB"] = static_cast<double>(fs::file_size(library_file())) / 1e6;
}

BENCHMARK_DEFINE_F(LargeLibrary, Serialize)(benchmark::State& state) {
  auto store = Store::open(folder_->path());
  std::string text;
  for (auto _ : state) {
    store->db.serialize_into(text);
    benchmark::DoNotOptimize(text.data());
  }
}

// Each iteration: a save, then (untimed by the framework) the atomic write of the same bytes.
BENCHMARK_DEFINE_F(LargeLibrary, Save)(benchmark::State& state) {
  auto store = Store::open(folder_->path());
  const std::string bytes = store->db.serialize();
  SideBySide times;
  for (auto _ : state) {
    times.time("save", [&] {
      if (!store->save()) state.SkipWithError("save failed");
    });
    state.PauseTiming();
    times.time("floor", [&] { benchmark::DoNotOptimize(write_file_atomic(floor_file(), bytes)); });
    state.ResumeTiming();
  }
  state.counters["save_ms"] = times.median_ms("save");
  state.counters["floor_ms"] = times.median_ms("floor");
  state.counters["save/floor"] = times.median_ms("save") / times.median_ms("floor");
}

// Each iteration: an added take, then (untimed) a save and the atomic write of the library's bytes.
BENCHMARK_DEFINE_F(LargeLibrary, AddRecording)(benchmark::State& state) {
  auto store = Store::open(folder_->path());
  const std::string wav = five_second_wav();
  SideBySide times;
  for (auto _ : state) {
    times.time("add", [&] {
      if (!store->add_recording(five_second_clip(), wav, "", false)) state.SkipWithError("add_recording failed");
    });
    state.PauseTiming();
    times.time("save", [&] { benchmark::DoNotOptimize(store->save()); });
    const std::string bytes = store->db.serialize();
    times.time("floor", [&] { benchmark::DoNotOptimize(write_file_atomic(floor_file(), bytes)); });
    state.ResumeTiming();
  }
  state.counters["add_ms"] = times.median_ms("add");
  state.counters["save_ms"] = times.median_ms("save");
  state.counters["floor_ms"] = times.median_ms("floor");
  state.counters["add-save_ms"] = times.median_ms("add") - times.median_ms("save");
  state.counters["add/floor"] = times.median_ms("add") / times.median_ms("floor");
}

BENCHMARK_REGISTER_F(LargeLibrary, Open)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_REGISTER_F(LargeLibrary, Serialize)->Unit(benchmark::kMillisecond)->MinTime(2);
BENCHMARK_REGISTER_F(LargeLibrary, Save)->Unit(benchmark::kMillisecond)->MinTime(4);
BENCHMARK_REGISTER_F(LargeLibrary, AddRecording)->Unit(benchmark::kMillisecond)->MinTime(4);

}  // namespace
}  // namespace tonwick

BENCHMARK_MAIN();
