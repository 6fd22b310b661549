#pragma once

// The pool that runs the commands' blocking work off the desktop's main thread.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <expected>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <stop_token>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace tonwick {

// A job that did not finish normally: it threw, or the pool ended before it ran.
struct JobFailed {};

// The outcome of one submitted job, awaited by the command that submitted it.
template <typename T>
class JobResult {
 public:
  explicit JobResult(std::future<T> future) : future_(std::move(future)) {}

  // Waits for the job.
  std::expected<T, JobFailed> wait() {
    try {
      if constexpr (std::is_void_v<T>) {
        future_.get();
        return {};
      } else {
        return future_.get();
      }
    } catch (...) {
      return std::unexpected(JobFailed{});
    }
  }

 private:
  std::future<T> future_;
};

struct BlockingPoolOptions {
  // Jobs beyond this many running at once wait in the queue.
  std::size_t max_threads = 64;
  // A worker that has had nothing to do for this long ends.
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(10);
};

// A pool of worker threads that grows whenever a job finds every worker busy
// and shrinks as workers stay idle. Destruction waits for the running jobs and
// joins every worker; jobs still queued then are dropped and report JobFailed.
class BlockingPool {
 public:
  explicit BlockingPool(BlockingPoolOptions options = {});
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Runs `job` on a worker. The job must own everything it uses (copies, shared references).
  template <typename F>
  auto submit(F job) -> JobResult<std::invoke_result_t<F&>> {
    using T = std::invoke_result_t<F&>;
    std::promise<T> promise;
    JobResult<T> result(promise.get_future());
    enqueue([promise = std::move(promise), job = std::move(job)]() mutable {
      try {
        if constexpr (std::is_void_v<T>) {
          job();
          promise.set_value();
        } else {
          promise.set_value(job());
        }
      } catch (...) {
        promise.set_exception(std::current_exception());
      }
    });
    return result;
  }

  // The number of workers alive now.
  std::size_t thread_count();

 private:
  using Task = std::move_only_function<void()>;

  void enqueue(Task task);
  void run_worker(std::size_t id);
  void reap_retired();

  BlockingPoolOptions options_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::deque<Task> queue_;
  std::map<std::size_t, std::jthread> workers_;
  std::vector<std::jthread> retired_;
  std::size_t idle_ = 0;
  std::size_t next_id_ = 0;
  bool stopping_ = false;
};

}  // namespace tonwick
