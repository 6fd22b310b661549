/*
 * Tests the worker pool that runs blocking work on its own threads, and run_blocking_job, which
 * sits on top of it. submit() returns a result whose wait() gives the job's value, or no value if
 * the job threw or was dropped. run_blocking_job returns the job's own expected, or the code of
 * its JobFamily when the job throws. JobGate holds jobs in place while eventually() waits for a
 * condition, so a test can observe how many jobs run at one moment.
 */
#include "shell/blocking_job.h"
#include "shell/blocking_pool.h"
#include "shell/poisonable_mutex.h"
#include "test_support/eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tonwick {
namespace {

// Holds jobs inside the pool until the test opens it.
class JobGate {
 public:
  // Several jobs can wait for the one promise, and a wait that starts after open() returns at
  // once. open() may be called only once, since a second set_value throws.
  void wait() { opened_.wait(); }
  void open() { promise_.set_value(); }

 private:
  std::promise<void> promise_;
  std::shared_future<void> opened_ = promise_.get_future().share();
};

TEST(BlockingPool, AnswersTheJobsValue) {
  BlockingPool pool;
  auto result = pool.submit([] { return std::string("done"); }).wait();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, "done");
  EXPECT_TRUE(pool.submit([] {}).wait().has_value());
}

TEST(BlockingPool, AJobThatThrowsIsReportedAsFailedAndTheWorkerGoesOn) {
  BlockingPool pool;
  EXPECT_FALSE(pool.submit([]() -> int { throw std::runtime_error("broken"); }).wait().has_value());
  EXPECT_FALSE(pool.submit([] { throw std::bad_alloc(); }).wait().has_value());
  auto next = pool.submit([] { return 3; }).wait();
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(*next, 3);
}

TEST(BlockingPool, GrowsWhenEveryWorkerIsBusy) {
  BlockingPool pool;
  JobGate gate;
  std::atomic<int> started = 0;
  std::vector<JobResult<int>> results;
  for (int i = 0; i < 4; ++i) {
    results.push_back(pool.submit([&gate, &started, i] {
      ++started;
      gate.wait();
      return i;
    }));
  }
  // All four run at once: none waits for another to finish.
  ASSERT_TRUE(eventually([&] { return started.load() == 4; }));
  EXPECT_EQ(pool.thread_count(), 4u);
  gate.open();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(results[i].wait(), i);
}

TEST(BlockingPool, IdleWorkersRetireAndNewJobsStillRun) {
  BlockingPool pool({.idle_timeout = std::chrono::milliseconds(1)});
  ASSERT_TRUE(pool.submit([] {}).wait().has_value());
  // With no worker left, the next submit has to start a new thread for its job.
  ASSERT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
  auto result = pool.submit([] { return 9; }).wait();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, 9);
}

TEST(BlockingPool, QueuesJobsBeyondTheThreadLimit) {
  BlockingPool pool({.max_threads = 2});
  JobGate gate;
  std::atomic<int> started = 0;
  std::vector<JobResult<void>> results;
  for (int i = 0; i < 5; ++i) {
    results.push_back(pool.submit([&] {
      ++started;
      gate.wait();
    }));
  }
  // Two of the five jobs hold both threads at the gate and the other three stay queued, so the
  // count stops at 2 until the gate opens.
  ASSERT_TRUE(eventually([&] { return started.load() == 2; }));
  EXPECT_EQ(pool.thread_count(), 2u);
  gate.open();
  for (auto& result : results) EXPECT_TRUE(result.wait().has_value());
  EXPECT_EQ(started.load(), 5);
}

TEST(BlockingPool, DestructionFinishesRunningJobsAndFailsQueuedOnes) {
  JobGate gate;
  std::atomic<bool> started = false;
  std::atomic<bool> finished = false;
  std::optional<JobResult<void>> running;
  std::optional<JobResult<void>> queued;
  {
    BlockingPool pool({.max_threads = 1});
    running = pool.submit([&] {
      started = true;
      gate.wait();
      finished = true;
    });
    // The queued job lets the running one finish once the pool has dropped it.
    std::shared_ptr<void> opens_gate_when_dropped(nullptr, [&gate](void*) { gate.open(); });
    queued = pool.submit([opens_gate_when_dropped] {});
    opens_gate_when_dropped.reset();
    // The first job must already be running when the pool is destroyed, or it could be dropped as
    // a queued one itself.
    ASSERT_TRUE(eventually([&] { return started.load(); }));
  }  // drops the queued job, waits for the running one, joins the worker
  EXPECT_TRUE(finished.load());
  EXPECT_TRUE(running->wait().has_value());
  EXPECT_FALSE(queued->wait().has_value());
}

TEST(BlockingPool, ManyConcurrentSubmitters) {
  BlockingPool pool;
  constexpr int kSubmitters = 8;
  constexpr int kJobsEach = 200;
  std::atomic<long> sum = 0;
  {
    std::vector<std::jthread> submitters;
    for (int s = 0; s < kSubmitters; ++s) {
      submitters.emplace_back([&pool, &sum] {
        for (int j = 0; j < kJobsEach; ++j) {
          auto result = pool.submit([j] { return j; }).wait();
          if (result) sum += *result;
        }
      });
    }
  }
  // Each submitter adds 0 + 1 + ... + 199 = 19900, so eight of them give 159200. The jthreads join
  // at the end of the scope above, so the sum is final here.
  EXPECT_EQ(sum.load(), long{kSubmitters} * (kJobsEach * (kJobsEach - 1) / 2));
}

TEST(BlockingJob, AnswersTheJobsOwnResultOrItsFamilysCode) {
  BlockingPool pool;
  auto value = run_blocking_job(pool, JobFamily::monitor, [] { return std::expected<int, std::string>(4); });
  EXPECT_EQ(value, 4);
  auto refused = run_blocking_job(pool, JobFamily::pitch,
                                  [] { return std::expected<int, std::string>(std::unexpected("pitch_changed")); });
  EXPECT_EQ(refused, std::unexpected(std::string("pitch_changed")));

  const std::pair<JobFamily, std::string> families[] = {{JobFamily::monitor, "monitor_unavailable"},
                                                        {JobFamily::pitch, "pitch_unavailable"},
                                                        {JobFamily::backup, "backup_unavailable"}};
  for (const auto& [family, code] : families) {
    // The return type is spelled out because a body that only throws would deduce void.
    auto failed = run_blocking_job(pool, family, []() -> std::expected<int, std::string> {
      throw std::runtime_error("job failed inside");
    });
    EXPECT_EQ(failed, std::unexpected(code));
  }
}

// The job pattern as the monitor commands use it: a job that fails inside the
// monitor lock answers the family's code, and so does every later job.
TEST(BlockingJob, AJobThatFailsInsideALockPoisonsItForTheLaterJobs) {
  BlockingPool pool;
  auto monitor = std::make_shared<PoisonableMutex<int>>(0);
  // Throwing while the guard still holds the lock is what poisons the mutex. The counter goes from
  // 0 to 1 in the first job and to 2 in the second, which then throws; the third gets no lock and
  // leaves it alone. The second job's error therefore comes from run_blocking_job and the third's
  // from this lambda, though the text is the same.
  auto use_monitor = [monitor](bool fail) -> std::expected<int, std::string> {
    auto value = monitor->lock();
    if (!value) return std::unexpected(std::string(unavailable_code(JobFamily::monitor)));
    **value += 1;
    if (fail) throw std::runtime_error("failed half-way");
    return **value;
  };
  EXPECT_EQ(run_blocking_job(pool, JobFamily::monitor, [use_monitor] { return use_monitor(false); }), 1);
  EXPECT_EQ(run_blocking_job(pool, JobFamily::monitor, [use_monitor] { return use_monitor(true); }),
            std::unexpected(std::string("monitor_unavailable")));
  EXPECT_TRUE(monitor->poisoned());
  EXPECT_EQ(run_blocking_job(pool, JobFamily::monitor, [use_monitor] { return use_monitor(false); }),
            std::unexpected(std::string("monitor_unavailable")));
}

}  // namespace
}  // namespace tonwick
