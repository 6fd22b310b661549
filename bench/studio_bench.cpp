// Snapshot timings: the live snapshot the web UI polls about 30 times a second,
// and the full studio snapshot, on libraries of 100 and 10,000 takes.
#include "bench_library.h"
#include "platform/dialogs/fake_dialogs.h"
#include "platform/opener/fake_opener.h"
#include "studio/snapshots.h"
#include "test_support/fake_backend.h"

#include <benchmark/benchmark.h>

namespace tonwick {
namespace {

class StudioWithLibrary {
 public:
  explicit StudioWithLibrary(int takes) {
    auto store = Store::open(folder_.path());
    fill_library(*store, takes);
    if (!store->save()) std::abort();
    auto opened = open_studio(
        folder_.path(), [] { return std::make_unique<FakeBackend>(std::make_shared<FakeBackendScript>()); },
        {dialogs_, opener_});
    if (!opened) std::abort();
    studio_.emplace(std::move(*opened));
    // A looping five-second take, as after a release.
    if (!studio_->recorder.play_clip(five_second_clip(), "", true)) std::abort();
  }

  Studio& studio() { return *studio_; }

 private:
  BenchFolder folder_;
  FakeDialogs dialogs_;
  FakeOpener opener_;
  std::optional<Studio> studio_;
};

void BM_LiveSnapshot(benchmark::State& state) {
  StudioWithLibrary fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(studio_live_snapshot(fixture.studio()));
}

void BM_LiveSnapshotText(benchmark::State& state) {
  StudioWithLibrary fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(to_compact_json(studio_live_snapshot(fixture.studio())));
}

void BM_StudioSnapshot(benchmark::State& state) {
  StudioWithLibrary fixture(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(studio_snapshot(fixture.studio()));
}

BENCHMARK(BM_LiveSnapshot)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveSnapshotText)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StudioSnapshot)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonwick

BENCHMARK_MAIN();
