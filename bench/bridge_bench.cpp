// The round trip of one tool call through the bridge folder: twk-mcp's request
// file, the application's serving pass every 50 ms with the real studio and
// library, the answer file. Reports the median and the 99th percentile of 500 calls.

#include "bench_library.h"
#include "shell/bridge_service.h"
#include "studio/studio.h"
#include "test_support/bridge_host.h"
#include "transport/bridge_client.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

namespace tonwick {
namespace {

double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
  return values[at];
}

void BM_BridgeRoundTrip(benchmark::State& state) {
  BenchFolder folder;
  HeadlessDesktop desktop;
  auto studio = open_studio_with_fake_audio(folder.path(), desktop);
  if (!studio) return state.SkipWithError(studio.error().c_str());
  studio->store.db.permissions.enabled = true;
  auto host = init_bridge(folder.path());
  if (!host) return state.SkipWithError(host.error().c_str());

  std::mutex application_lock;
  std::jthread bridge_thread = start_bridge_thread(*host, *studio, application_lock);
  while (!read_bridge_status(folder.path())) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Tool calls come when the assistant sends them, not in step with the passes:
  // each call starts at a random moment of the 50 ms cycle.
  std::mt19937 random(42);
  std::uniform_int_distribution<int> offset_us(0, 50'000);
  std::vector<double> millis;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::microseconds(offset_us(random)));
    const auto started = std::chrono::steady_clock::now();
    auto answer = bridge_request(folder.path(), "list_sessions", Json::object(), {});
    const auto took = std::chrono::steady_clock::now() - started;
    if (!answer) return state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
    millis.push_back(std::chrono::duration<double, std::milli>(took).count());
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  state.counters["median_ms"] = percentile(millis, 0.5);
  state.counters["p99_ms"] = percentile(millis, 0.99);
}

BENCHMARK(BM_BridgeRoundTrip)->Iterations(500)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonwick

BENCHMARK_MAIN();
