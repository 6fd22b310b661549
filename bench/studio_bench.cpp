// Snapshot timings: the live snapshot the web UI polls about 30 times a second,
// the full studio snapshot, and an operation of the page that answers the view,
// on libraries of 100 and 10,000 takes.
#include "bench_library.h"
#include "platform/dialogs/fake_dialogs.h"
#include "platform/opener/fake_opener.h"
#include "studio/snapshots.h"
#include "studio/tool_handler.h"
#include "test_support/fake_backend.h"
#include "util/json_writer.h"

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

// The overview's reply text made by `text_of`, timed beside the serialisation of "library.json".
template <typename TextOf>
void time_beside_library(benchmark::State& state, TextOf text_of) {
  StudioWithLibrary fixture(static_cast<int>(state.range(0)));
  SideBySide times;
  std::string library_text;
  for (auto _ : state) {
    times.time("snapshot", [&] { benchmark::DoNotOptimize(text_of(fixture.studio())); });
    state.PauseTiming();
    times.time("library", [&] { fixture.studio().store.db.serialize_into(library_text); });
    state.ResumeTiming();
  }
  state.counters["snapshot_ms"] = times.median_ms("snapshot");
  state.counters["library_ms"] = times.median_ms("library");
  state.counters["snapshot/library"] = times.median_ms("snapshot") / times.median_ms("library");
}

// The former way: the snapshot as one JSON value, then its text.
void BM_StudioSnapshotValueText(benchmark::State& state) {
  time_beside_library(state, [](Studio& studio) { return to_compact_json(studio_snapshot(studio)); });
}

// The overview's reply as parts right after the library changed: every part written again.
void BM_StudioSnapshotPartsAfterAChange(benchmark::State& state) {
  time_beside_library(state, [](Studio& studio) {
    studio.store.mark_changed();
    return studio_snapshot_parts(studio);
  });
}

// The overview's reply as parts while the library stays as it is, as the page polls it
// twice a second: only the studio's own members are written.
void BM_StudioSnapshotPartsUnchanged(benchmark::State& state) {
  StudioWithLibrary fixture(static_cast<int>(state.range(0)));
  benchmark::DoNotOptimize(studio_snapshot_parts(fixture.studio()));
  for (auto _ : state) benchmark::DoNotOptimize(studio_snapshot_parts(fixture.studio()));
}

// An operation of the page whose answer is the view ("local_leave", which changes
// no saved part), answered as the page gets it: the view's parts, the saved ones kept.
void BM_OperationAnsweringTheView(benchmark::State& state) {
  StudioWithLibrary fixture(static_cast<int>(state.range(0)));
  benchmark::DoNotOptimize(studio_snapshot_parts(fixture.studio()));
  for (auto _ : state) {
    auto answer = answer_operation(fixture.studio(), "local_leave", Json::object(), true);
    if (!answer || !is_studio_view_answer(*answer)) std::abort();
    benchmark::DoNotOptimize(studio_snapshot_parts(fixture.studio()));
  }
}

BENCHMARK(BM_LiveSnapshot)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LiveSnapshotText)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StudioSnapshot)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StudioSnapshotValueText)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(4);
BENCHMARK(BM_StudioSnapshotPartsAfterAChange)->Arg(100)->Arg(10000)->Unit(benchmark::kMillisecond)->MinTime(4);
BENCHMARK(BM_StudioSnapshotPartsUnchanged)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OperationAnsweringTheView)->Arg(100)->Arg(10000)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tonwick

BENCHMARK_MAIN();
