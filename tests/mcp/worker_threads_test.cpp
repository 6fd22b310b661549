/*
 * Checks that exceptions stay inside the worker or the call that threw them, whether they derive
 * from std::exception or not, as the thrown 7 does not.
 */
#include "mcp/worker_threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>

namespace tonwick::mcp {
namespace {

TEST(WorkerThreads, AWorkerThatThrowsEndsAloneAndTheOthersRun) {
  WorkerThreads workers;
  std::atomic<bool> ran{false};
  ASSERT_TRUE(workers.start([] { throw std::runtime_error("worker fault"); }));
  ASSERT_TRUE(workers.start([] { throw 7; }));
  ASSERT_TRUE(workers.start([&] { ran = true; }));
  // Joining comes before the check: until then the third worker may not have run yet.
  workers.join_all();
  EXPECT_TRUE(ran);
}

TEST(AnswerOrInternalError, PassesAnswersOnAndTurnsAThrowIntoAnInternalError) {
  using Answer = std::expected<Json, std::string>;
  EXPECT_EQ(answer_or_internal_error([] { return Answer(Json{{"ok", true}}); }), Answer(Json{{"ok", true}}));
  // An error that is returned keeps its own text; only a throw becomes "internal_error".
  EXPECT_EQ(answer_or_internal_error([] { return Answer(std::unexpected("app_unavailable")); }),
            Answer(std::unexpected("app_unavailable")));
  EXPECT_EQ(answer_or_internal_error([]() -> Answer { throw std::runtime_error("fault"); }),
            Answer(std::unexpected("internal_error")));
  EXPECT_EQ(answer_or_internal_error([]() -> Answer { throw 7; }), Answer(std::unexpected("internal_error")));
}

}  // namespace
}  // namespace tonwick::mcp
