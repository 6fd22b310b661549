#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tonwick {

// Runs jobs on a few threads of its own, several at once, and reports the failure of
// the earliest job, in the order the jobs were submitted, that failed: as if they had
// run one after the other and the first failure had ended the run. Once a job has
// failed, the jobs queued or submitted after it are dropped; the jobs before it still
// run to their end.
class OrderedJobs {
 public:
  using Job = std::move_only_function<std::expected<void, std::string>()>;

  // `threads` jobs run at once; submit() waits while `max_queued` wait for a thread.
  OrderedJobs(int threads, std::size_t max_queued);
  OrderedJobs(const OrderedJobs&) = delete;
  OrderedJobs& operator=(const OrderedJobs&) = delete;
  // Drops what is still queued, lets the running jobs end and joins the threads.
  ~OrderedJobs() = default;

  // Queues a job; gives the failure of an earlier job instead when one is known.
  std::expected<void, std::string> submit(Job job);

  // Runs everything queued, joins the threads and gives the earliest failure.
  std::expected<void, std::string> finish();

 private:
  struct Queued {
    std::size_t order;
    Job job;
  };
  struct Failure {
    std::size_t order;
    std::string text;
  };

  void run(const std::stop_token& stop);
  std::optional<Queued> next(const std::stop_token& stop);
  void record_failure(std::size_t order, std::string text);

  const std::size_t max_queued_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::deque<Queued> queue_;           // guarded by mutex_
  std::size_t submitted_ = 0;          // guarded by mutex_
  std::optional<Failure> failure_;     // guarded by mutex_; the earliest in submission order
  bool closed_ = false;                // guarded by mutex_
  std::vector<std::jthread> threads_;  // last: they start once everything above exists
};

}  // namespace tonwick
