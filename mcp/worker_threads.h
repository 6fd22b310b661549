#pragma once

#include "util/json.h"

#include <atomic>
#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace tonwick::mcp {

// The answer of a request whose worker failed unexpectedly (threw).
inline constexpr std::string_view kInternalError = "internal_error";

// What `work` answers, or kInternalError when it throws, with the reason on
// standard error: a request that fails so costs only its own answer.
std::expected<Json, std::string> answer_or_internal_error(
    const std::function<std::expected<Json, std::string>()>& work);

// The server's worker threads. Each runs on its own and nobody waits for it
// while the server reads; threads that have finished are joined when the next
// one starts, and join_all waits for the rest when the server stops, so no
// thread outlives the state it uses. A worker that throws ends alone, with the
// reason on standard error; the server goes on.
class WorkerThreads {
 public:
  WorkerThreads() = default;
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;
  ~WorkerThreads() { join_all(); }

  // Starts `work` on a new thread; the system's reason when no thread can be started.
  std::expected<void, std::string> start(std::function<void()> work);

  void join_all();

 private:
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> finished;
  };

  void join_finished();

  std::mutex mutex_;
  std::list<Worker> workers_;
};

}  // namespace tonwick::mcp
