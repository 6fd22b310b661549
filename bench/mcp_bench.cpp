// twk-mcp as an MCP client sees it: the start of the program through
// "initialize" and "tools/list", one tool call's round trip through the
// bridge folder to the test host, which serves it every 50 ms, and the memory
// that forged answers make twk-mcp take.

#include "mcp/fake_application.h"
#include "mcp/private_session_bus.h"
#include "mcp/server_process.h"
#include "test_support/temp_folder.h"
#include "util/atomic_file.h"
#include "util/json_writer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace tonwick::mcp::testing {
namespace {

using Clock = std::chrono::steady_clock;

const Json kInitialize{{"protocolVersion", "2025-06-18"},
                       {"capabilities", Json::object()},
                       {"clientInfo", {{"name", "bench"}, {"version", "1"}}}};

void BM_StartThroughToolsList(benchmark::State& state) {
  TempFolder data;
  for (auto _ : state) {
    const auto start = Clock::now();
    ServerProcess server(TWK_MCP_PROGRAM, data.path());
    const bool answered = server.request(1, "initialize", kInitialize) && server.request(2, "tools/list", nullptr);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!answered) state.SkipWithError("twk-mcp did not answer");
  }
}
BENCHMARK(BM_StartThroughToolsList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The same start with the few variables an MCP client passes: the server reads
// the session's environment from the user manager on a private session bus.
void BM_StartReadingTheSessionThroughToolsList(benchmark::State& state) {
  TempFolder data;
  TempFolder runtime;
  PrivateSessionBus bus(runtime.path());
  FakeUserManager manager(bus.address(), {"DISPLAY=:0", "LOCALAPPDATA=" + data.path().string()});
  if (!bus.ready() || !manager.ready()) {
    state.SkipWithError("no private session bus");
    return;
  }
  const std::vector<std::string> environment{"HOME=" + data.path().string(), "PATH=/usr/bin:/bin",
                                             "XDG_RUNTIME_DIR=" + runtime.path().string()};
  for (auto _ : state) {
    const auto start = Clock::now();
    ServerProcess server(TWK_MCP_PROGRAM, environment);
    const bool answered = server.request(1, "initialize", kInitialize) && server.request(2, "tools/list", nullptr);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!answered) state.SkipWithError("twk-mcp did not answer");
  }
}
BENCHMARK(BM_StartReadingTheSessionThroughToolsList)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The floor on this machine: starting /bin/cat on the same pipes and reading one line back.
void BM_StartCatThroughOneLine(benchmark::State& state) {
  TempFolder data;
  for (auto _ : state) {
    const auto start = Clock::now();
    ServerProcess echo("/bin/cat", data.path());
    const bool answered = echo.request(1, "initialize", kInitialize).has_value();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    if (!answered) state.SkipWithError("cat did not echo");
  }
}
BENCHMARK(BM_StartCatThroughOneLine)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

double percentile(std::vector<double> samples, double fraction) {
  std::sort(samples.begin(), samples.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(samples.size() - 1));
  return samples[index];
}

// Reports the median and the 99th percentile of single calls as counters.
void BM_ToolCallThroughBridge(benchmark::State& state) {
  TempFolder data;
  write_library_with_mcp_access(data.path());
  HostProcess host(TONWICK_TEST_HOST_PROGRAM, data.path());
  if (!host.wait_until_serving()) {
    state.SkipWithError("the test host does not serve");
    return;
  }
  ServerProcess server(TWK_MCP_PROGRAM, data.path());
  server.request(0, "initialize", kInitialize);
  std::vector<double> milliseconds;
  int id = 1;
  for (auto _ : state) {
    const auto start = Clock::now();
    const auto answer = server.request(id++, "tools/call", Json{{"name", "list_sessions"}});
    const std::chrono::duration<double> took = Clock::now() - start;
    state.SetIterationTime(took.count());
    milliseconds.push_back(took.count() * 1000);
    if (!answer || (*answer)["result"]["isError"] != false) state.SkipWithError("the call failed");
  }
  state.counters["median_ms"] = percentile(milliseconds, 0.5);
  state.counters["p99_ms"] = percentile(milliseconds, 0.99);
}
BENCHMARK(BM_ToolCallThroughBridge)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(500);

// The peak resident memory of twk-mcp ("VmHWM") in MiB, or -1.
double peak_memory_mib(pid_t pid) {
  const std::string status = read_file("/proc/" + std::to_string(pid) + "/status").value_or("");
  const std::size_t at = status.find("VmHWM:");
  if (at == std::string::npos) return -1;
  return std::stod(status.substr(at + 6)) / 1024.0;
}

// The forged answer of a shape: 1 MB of [0,0,0,...] (0) or of [[],[],[],...] (1),
// whose parsed value takes about 24 or 26 times its bytes; or one string of 4 MB
// (2), of which only one answer at a time fits in twk-mcp's memory for answers.
Json forged_answer(std::int64_t shape) {
  if (shape == 0) return Json::array_t(500'000, Json(0));
  if (shape == 1) return Json::array_t(333'000, Json::array());
  return std::string(4'000'000, 's');
}

// Sixteen calls at once, each answered by a forged answer file of a shape.
// Reports the peak resident memory of twk-mcp when all sixteen are answered.
void BM_ForgedAnswersPeakMemory(benchmark::State& state) {
  constexpr int kCalls = 16;
  const Json forged = forged_answer(state.range(0));
  double peak = 0;
  for (auto _ : state) {
    TempFolder data;
    FakeApplication forger(data.path() / "Tonwick", [&](const std::string&, const Json&) { return forged; });
    ServerProcess server(TWK_MCP_PROGRAM, data.path());
    const auto start = Clock::now();
    for (int id = 0; id < kCalls; ++id) {
      const Json params{{"name", "list_sessions"}};
      server.send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", "tools/call"}, {"params", params}});
    }
    for (int answered = 0; answered < kCalls; ++answered) {
      const auto answer = server.next_message();
      if (!answer || (*answer)["result"]["isError"] != false) {
        const std::string what = answer ? to_compact_json(*answer).substr(0, 300) : std::string("none");
        state.SkipWithError(("a forged answer was not delivered: " + what).c_str());
        return;
      }
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    peak = std::max(peak, peak_memory_mib(server.pid()));
  }
  state.counters["peak_rss_mib"] = peak;
}
BENCHMARK(BM_ForgedAnswersPeakMemory)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

}  // namespace
}  // namespace tonwick::mcp::testing
BENCHMARK_MAIN();
