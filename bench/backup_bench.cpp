// Verified library backup of 1 GB in 200 takes, beside what the shell's own tools
// take for the same folder: `cp -r` + `sync`, and that followed by `sha256sum` of
// the originals and `sha256sum -c` of the copy. All three read the same data
// folder, made once in a temporary folder; figures are MB/s (10^6 bytes) and the
// processor time spent per GB. On a shared machine run them interleaved, so that all
// three see the same load:
//   build/release/bench/bench_backup --benchmark_enable_random_interleaving=true
#include "bench_library.h"
#include "recording_backup/recording_backup.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

extern char** environ;

namespace tonwick {
namespace {

namespace fs = std::filesystem;

constexpr int kTakeFiles = 200;
constexpr std::size_t kTakeBytes = 5'000'000;
constexpr int kTakesInTrash = 20;
constexpr double kTotalMegabytes = kTakeFiles * static_cast<double>(kTakeBytes) / 1e6;

// Bytes that no file system or disk can shortcut, different in every take.
std::string take_bytes(std::uint64_t seed) {
  std::string bytes(kTakeBytes, '\0');
  std::uint64_t state = 0x9E3779B97F4A7C15ull * (seed + 1);
  for (std::size_t i = 0; i + 8 <= bytes.size(); i += 8) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    std::memcpy(bytes.data() + i, &state, 8);
  }
  return bytes;
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) std::abort();
}

// The data folder of a library whose takes fill 1 GB, a tenth of them in a sub-folder.
void make_data_folder(const fs::path& data) {
  fs::create_directories(data / "audio" / "trash");
  write_bytes(data / "library.json", R"({"schema": 1, "recordings": [], "sessions": []})");
  for (int i = 0; i < kTakeFiles; ++i) {
    const fs::path folder = i < kTakesInTrash ? data / "audio" / "trash" : data / "audio";
    write_bytes(folder / (new_id() + ".wav"), take_bytes(static_cast<std::uint64_t>(i)));
  }
  ::sync();
}

// Runs a program found on PATH with fixed arguments in `working_folder`, its output
// into `output` when given; true when it exits with 0.
bool run(const std::vector<std::string>& arguments, const fs::path& working_folder = ".",
         const std::optional<fs::path>& output = std::nullopt) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
  if (output) {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  }
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<std::string> take_paths_below(const fs::path& data) {
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(data / "audio")) {
    if (entry.is_regular_file()) paths.push_back(fs::relative(entry.path(), data).string());
  }
  return paths;
}

using CopyJob = std::function<bool(const fs::path& data, const fs::path& destination)>;

bool verified_backup(const fs::path& data, const fs::path& destination) {
  return backup_recordings_blocking(data, destination).has_value();
}

bool cp_and_sync(const fs::path& data, const fs::path& destination) {
  return run({"cp", "-r", data.string(), (destination / "copy").string()}) && run({"sync"});
}

// The same copy, then every original hashed and every copied take checked against it.
bool cp_sync_and_sha256sum(const fs::path& data, const fs::path& destination) {
  if (!cp_and_sync(data, destination)) return false;
  const fs::path sums = destination / "SHA256SUMS";
  std::vector<std::string> hash = {"sha256sum"};
  for (std::string& path : take_paths_below(data)) hash.push_back(std::move(path));
  return run(hash, data, sums) && run({"sha256sum", "--quiet", "-c", sums.string()}, destination / "copy");
}

// Processor time of this process and its finished children, all threads, in seconds.
double processor_seconds() {
  const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  double total = 0;
  for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
    rusage usage{};
    ::getrusage(who, &usage);
    total += seconds(usage.ru_utime) + seconds(usage.ru_stime);
  }
  return total;
}

// One backup per iteration into an empty destination, removed again outside the timing.
// Besides MB/s it reports the processor time all threads and programs spent per GB,
// which tells how much a busy machine slows the copy down.
void measure(benchmark::State& state, const fs::path& data, const CopyJob& job) {
  const fs::path destination = data.parent_path() / "destination";
  double spent = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(destination);
    fs::create_directory(destination);
    ::sync();
    const double before = processor_seconds();
    state.ResumeTiming();
    if (!job(data, destination)) state.SkipWithError("copy failed");
    spent += processor_seconds() - before;
  }
  fs::remove_all(destination);
  state.counters["MB_per_s"] = benchmark::Counter(kTotalMegabytes, benchmark::Counter::kIsIterationInvariantRate);
  state.counters["cpu_s_per_GB"] =
      benchmark::Counter(spent * 1000 / kTotalMegabytes, benchmark::Counter::kAvgIterations);
}

}  // namespace
}  // namespace tonwick

int main(int argc, char** argv) {
  using namespace tonwick;
  benchmark::Initialize(&argc, argv);
  const BenchFolder folder;
  const fs::path data = folder.path() / "Tonwick";
  make_data_folder(data);

  const std::pair<const char*, CopyJob> jobs[] = {
      {"VerifiedBackup", verified_backup},
      {"CpRecursiveSync", cp_and_sync},
      {"CpSyncSha256sum", cp_sync_and_sha256sum},
  };
  for (const auto& [name, job] : jobs) {
    benchmark::RegisterBenchmark(name, [&data, job](benchmark::State& state) { measure(state, data, job); })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(1)
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
