/*
 * Runs the wait_for_practice_event tool on a server whose application is a fake, and checks what
 * ends the wait. The server turns one tool call into repeated get_practice_events requests; the
 * fake's handler answers each of them, so a test steers the wait by what the handler returns. Both
 * sides meet through the same data folder, and the tests set up the fake before the server. The
 * result is then read by the id of the call, and the requests the fake recorded show how often and
 * with what arguments it was polled.
 */
#include "mcp/fake_application.h"
#include "mcp/server_harness.h"

#include "test_support/eventually.h"
#include "test_support/temp_folder.h"
#include "util/json_reader.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ostream>
#include <string>

namespace tonwick::mcp::testing {
namespace {

// The 60 seconds are meant not to run out: a test that uses these arguments unchanged expects
// something else to end the wait.
const Json kWaitArguments = Json{{"session_id", "s"}, {"after_cursor", "2"}, {"timeout_seconds", 60}};
// An answer that keeps the wait going: no events, still active, and the cursor equal to the "2"
// that was sent. The cases below change one member of it at a time.
const Json kQuiet = Json{{"access_epoch", 1}, {"active", true}, {"cursor", "2"}, {"events", Json::array()}};

// Takes the answer by value, so the shared constants stay as they are. A member that is not there
// yet, such as "resync_required", is added.
Json with(Json answer, const char* member, Json value) {
  answer[member] = std::move(value);
  return answer;
}

struct NewsCase {
  const char* name;
  Json answer;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// contents.
void PrintTo(const NewsCase& c, std::ostream* out) { *out << c.name; }

class WaitEndsAtOnce : public ::testing::TestWithParam<NewsCase> {};

TEST_P(WaitEndsAtOnce, WhenTheFirstAnswerHasNews) {
  TempFolder data;
  FakeApplication app(data.path(), [](const std::string&, const Json&) { return GetParam().answer; });
  RunningServer server(ServerSettings(data.path()));
  server.send(tool_call(1, "wait_for_practice_event", kWaitArguments));
  const auto answer = server.wait_for_id(1);
  ASSERT_TRUE(answer);
  ASSERT_EQ((*answer)["result"]["isError"], false) << *answer;
  EXPECT_EQ((*answer)["result"]["structuredContent"], GetParam().answer);
  // One request only: news in the first answer must not lead to another poll.
  EXPECT_EQ(app.requests().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    News, WaitEndsAtOnce,
    ::testing::Values(NewsCase{"Events", with(kQuiet, "events", Json::array({Json{{"type", "recording.saved"}}}))},
                      NewsCase{"ResyncRequired", with(kQuiet, "resync_required", true)},
                      NewsCase{"SessionEnded", with(kQuiet, "session_status", "ended")},
                      NewsCase{"Inactive", with(kQuiet, "active", false)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaitForPracticeEvent, PollsWithCursorAndSessionUntilTheTimeOut) {
  TempFolder data;
  // "active" that is not a boolean does not end the wait.
  const Json quiet = with(kQuiet, "active", "false");
  // The handler holds `quiet` by reference, so `quiet` is declared before the fake and outlives
  // it.
  FakeApplication app(data.path(), [&](const std::string&, const Json&) { return quiet; });
  RunningServer server(ServerSettings(data.path()));
  server.send(tool_call(1, "wait_for_practice_event", with(kWaitArguments, "timeout_seconds", 1)));
  const auto answer = server.wait_for_id(1);
  ASSERT_TRUE(answer);
  ASSERT_EQ((*answer)["result"]["isError"], false) << *answer;
  // Running out of time is no error: the call is answered with the quiet answer itself.
  EXPECT_EQ((*answer)["result"]["structuredContent"], quiet);
  const auto requests = app.requests();
  ASSERT_GE(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.name, "get_practice_events");
    // The time-out stays with the server; only the cursor and the session are passed on.
    EXPECT_EQ(request.arguments, (Json{{"after_cursor", "2"}, {"session_id", "s"}}));
  }
}

struct EpochCase {
  const char* name;
  Json first;
  Json later;
};

void PrintTo(const EpochCase& c, std::ostream* out) { *out << c.name; }

class WaitAccessEpoch : public ::testing::TestWithParam<EpochCase> {};

TEST_P(WaitAccessEpoch, ChangeEndsTheWait) {
  TempFolder data;
  std::atomic<int> polls = 0;
  FakeApplication app(data.path(), [&](const std::string&, const Json&) {
    // The first poll sees `first`, each later one `later`, so the change can only be noticed by
    // comparing two polls.
    return with(kQuiet, "access_epoch", polls++ == 0 ? GetParam().first : GetParam().later);
  });
  RunningServer server(ServerSettings(data.path()));
  server.send(tool_call(1, "wait_for_practice_event", kWaitArguments));
  const auto answer = server.wait_for_id(1);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["result"]["content"][0]["text"], "access_changed");
}

// 5 and 5.0 are equal as numbers, yet the change of type counts as a change of epoch; so does a
// null in place of the number.
INSTANTIATE_TEST_SUITE_P(Epochs, WaitAccessEpoch,
                         ::testing::Values(EpochCase{"Incremented", 1, 2}, EpochCase{"IntegerToFloat", 5, 5.0},
                                           EpochCase{"Dropped", 1, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// A cancel between two polls ends the wait without an answer; the id is free at once.
TEST(WaitForPracticeEvent, CancelBetweenPollsEndsTheWaitUnanswered) {
  TempFolder data;
  FakeApplication app(data.path(), [](const std::string&, const Json&) { return kQuiet; });
  RunningServer server(ServerSettings(data.path()));
  server.send(tool_call(1, "wait_for_practice_event", kWaitArguments));
  // A second request proves that the first answer did not end the wait, so the cancel meets a wait
  // still under way.
  ASSERT_TRUE(eventually([&] { return app.requests().size() >= 2; }));
  server.send(Json{{"jsonrpc", "2.0"}, {"method", "notifications/cancelled"}, {"params", {{"requestId", 1}}}});
  // Uses id 1 again. Without its arguments this call fails with "invalid_arguments", which tells
  // its answer from one the cancelled wait might have given.
  server.send(tool_call(1, "get_session", Json::object()));
  const auto answer = server.wait_for_id(1);
  ASSERT_TRUE(answer);
  EXPECT_TRUE((*answer)["result"]["content"][0]["text"].get<std::string>().starts_with("invalid_arguments"));
  // The server is finished before the lines are counted, so that a late answer to the cancelled
  // wait would be counted too.
  EXPECT_EQ(server.finish(), 0);
  EXPECT_EQ(server.sink().lines().size(), 1u);
}

TEST(WaitForPracticeEvent, ApplicationErrorsPassThrough) {
  TempFolder data;
  FakeApplication app(data.path(), [](const std::string&, const Json&) {
    return std::unexpected(std::string("session_not_shared"));
  });
  RunningServer server(ServerSettings(data.path()));
  server.send(tool_call(1, "wait_for_practice_event", kWaitArguments));
  const auto answer = server.wait_for_id(1);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["result"]["content"][0]["text"], "session_not_shared");
}

}  // namespace
}  // namespace tonwick::mcp::testing
