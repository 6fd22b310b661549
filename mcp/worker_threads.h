#pragma once

#include <expected>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace tonwick::mcp {

// The server's worker threads. Each runs on its own and nobody waits for it
// while the server reads; threads that have finished are joined when the next
// one starts, and join_all waits for the rest when the server stops, so no
// thread outlives the state it uses.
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
