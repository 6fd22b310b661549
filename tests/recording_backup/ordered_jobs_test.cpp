#include "recording_backup/ordered_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>

namespace tonwick {
namespace {

std::expected<void, std::string> failure(std::string text) { return std::unexpected(std::move(text)); }

TEST(OrderedJobs, RunsEveryJobOnce) {
  std::atomic<int> runs[20] = {};
  OrderedJobs jobs(3, 2);
  for (auto& count : runs) {
    ASSERT_TRUE(jobs.submit([&count]() -> std::expected<void, std::string> {
      ++count;
      return {};
    }));
  }
  EXPECT_TRUE(jobs.finish());
  for (const auto& count : runs) EXPECT_EQ(count.load(), 1);
}

// A later job that fails first refuses further jobs with its error, but the earlier
// job's failure is the one finish() gives.
TEST(OrderedJobs, GivesTheFailureOfTheEarliestJob) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  OrderedJobs jobs(2, 2);
  ASSERT_TRUE(jobs.submit([released] {
    released.wait();
    return failure("first");
  }));
  ASSERT_TRUE(jobs.submit([] { return failure("second"); }));

  std::expected<void, std::string> refused;
  do {
    refused = jobs.submit([]() -> std::expected<void, std::string> { return {}; });
  } while (refused);
  EXPECT_EQ(refused.error(), "second");

  release.set_value();
  const auto finished = jobs.finish();
  ASSERT_FALSE(finished);
  EXPECT_EQ(finished.error(), "first");
}

}  // namespace
}  // namespace tonwick
