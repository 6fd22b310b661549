#pragma once

// The pattern of the blocking commands: one job on the blocking pool, awaited
// by the command; a job that failed answers its family's code without detail.

#include "shell/blocking_pool.h"

#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace tonwick {

enum class JobFamily { monitor, pitch, backup };

// "monitor_unavailable", "pitch_unavailable" or "backup_unavailable".
constexpr std::string_view unavailable_code(JobFamily family) {
  switch (family) {
    case JobFamily::monitor: return "monitor_unavailable";
    case JobFamily::pitch: return "pitch_unavailable";
    case JobFamily::backup: return "backup_unavailable";
  }
  return "monitor_unavailable";
}

// The job's own answer (a value or an error text), or the family's code when it failed.
template <typename V>
std::expected<V, std::string> await_job(JobResult<std::expected<V, std::string>> result, JobFamily family) {
  auto outcome = result.wait();
  if (!outcome) return std::unexpected(std::string(unavailable_code(family)));
  return std::move(*outcome);
}

// Submits `job` (answering std::expected<V, std::string>) and waits for it.
template <typename F>
auto run_blocking_job(BlockingPool& pool, JobFamily family, F job) -> std::invoke_result_t<F&> {
  return await_job(pool.submit(std::move(job)), family);
}

}  // namespace tonwick
