// The round trip of one tool call through the bridge folder: twk-mcp's request
// file, the application's serving pass every 50 ms with the real studio and
// library, the answer file. Reports the median and the 99th percentile of 500 calls.
//
// And the idle pass: what the bridge thread does every 50 ms while no requests
// come, reported as the share of one core that it takes at that rate.

#include "bench_library.h"
#include "shell/bridge_service.h"
#include "studio/studio.h"
#include "test_support/bridge_host.h"
#include "transport/bridge_client.h"

#include <benchmark/benchmark.h>

#include <time.h>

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

// The real studio and library in a data folder, with the assistant's access on, and its bridge folder.
struct ServedStudio {
  Studio studio;
  BridgeHost host;
};

std::expected<ServedStudio, std::string> open_served_studio(const std::filesystem::path& data_folder,
                                                            HeadlessDesktop& desktop) {
  auto studio = open_studio_with_fake_audio(data_folder, desktop);
  if (!studio) return std::unexpected(studio.error());
  studio->store.db.permissions.enabled = true;
  auto host = init_bridge(data_folder);
  if (!host) return std::unexpected(host.error());
  return ServedStudio{std::move(*studio), std::move(*host)};
}

void BM_BridgeRoundTrip(benchmark::State& state) {
  BenchFolder folder;
  HeadlessDesktop desktop;
  auto served = open_served_studio(folder.path(), desktop);
  if (!served) return state.SkipWithError(served.error().c_str());

  std::mutex application_lock;
  std::jthread bridge_thread = start_bridge_thread(served->host, served->studio, application_lock);
  BridgeFolder bridge(folder.path());  // opened once, as twk-mcp does
  while (!read_bridge_status(bridge)) std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Tool calls come when the assistant sends them, not in step with the passes:
  // each call starts at a random moment of the 50 ms cycle.
  std::mt19937 random(42);
  std::uniform_int_distribution<int> offset_us(0, 50'000);
  std::vector<double> millis;
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::microseconds(offset_us(random)));
    const auto started = std::chrono::steady_clock::now();
    auto answer = bridge_request(bridge, "list_sessions", Json::object(), {});
    const auto took = std::chrono::steady_clock::now() - started;
    if (!answer) return state.SkipWithError(answer.error().c_str());
    benchmark::DoNotOptimize(answer);
    millis.push_back(std::chrono::duration<double, std::milli>(took).count());
    state.SetIterationTime(std::chrono::duration<double>(took).count());
  }
  state.counters["median_ms"] = percentile(millis, 0.5);
  state.counters["p99_ms"] = percentile(millis, 0.99);
}

// A wall clock that moves only when the benchmark moves it.
class SteppedWallClock final : public WallClock {
 public:
  std::int64_t now_ms() const override { return now_; }
  void advance(std::chrono::milliseconds step) { now_ += step.count(); }

 private:
  std::int64_t now_ = tonwick::now_ms();
};

double thread_cpu_seconds() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void BM_IdleBridgePass(benchmark::State& state) {
  BenchFolder folder;
  HeadlessDesktop desktop;
  auto served = open_served_studio(folder.path(), desktop);
  if (!served) return state.SkipWithError(served.error().c_str());

  // The passes run back to back; the clock tells each that 50 ms have gone by.
  SteppedWallClock clock;
  const BridgePassOptions options{.clock = &clock, .show_main_window = {}};
  BridgeService service(served->host);
  StudioBridge bridge(served->studio);
  const double cpu_before = thread_cpu_seconds();
  for (auto _ : state) {
    service.serve_pass(bridge, options);
    clock.advance(kBridgePassInterval);
  }
  const double cpu_per_pass = (thread_cpu_seconds() - cpu_before) / static_cast<double>(state.iterations());
  const double passes_per_second = 1000.0 / static_cast<double>(kBridgePassInterval.count());
  state.counters["core_percent"] = 100.0 * cpu_per_pass * passes_per_second;
}

BENCHMARK(BM_IdleBridgePass)->Iterations(2000)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_BridgeRoundTrip)->Iterations(500)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonwick

BENCHMARK_MAIN();
