#include "mcp/server_harness.h"

#include "test_support/temp_folder.h"
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <string>

namespace tonwick::mcp::testing {
namespace {

const Json kRefused = Json::parse(R"({"code":-32600,"message":"Too many or duplicate requests"})");

Json cancel_notification(const Json& request_id, const char* jsonrpc = "2.0") {
  return Json{{"jsonrpc", jsonrpc},
              {"method", "notifications/cancelled"},
              {"params", Json{{"requestId", request_id}, {"reason", "test"}}}};
}

// A call that stays in flight: the application seems to run but never answers.
Json waiting_call(const Json& id) { return tool_call(id, "get_session", Json{{"session_id", "s"}}); }

std::string result_text(const std::optional<Json>& answer) {
  if (!answer) return "no answer";
  return (*answer)["result"]["content"][0]["text"].get<std::string>();
}

// Sends waiting calls with ids from `first` on until one is admitted; its id.
// A worker writes its answer before it removes its call from the table, so a
// call sent as soon as that answer is seen may still find the table full.
// Lines are read in order: a refusal is written before the ping behind it is answered.
int admitted_waiting_call(RunningServer& server, int first) {
  for (int id = first; id < first + 1000; ++id) {
    server.send(waiting_call(id));
    const std::string ping = "after-" + std::to_string(id);
    server.send(Json{{"jsonrpc", "2.0"}, {"id", ping}, {"method", "ping"}});
    EXPECT_TRUE(server.wait_for_id(ping));
    if (!server.wait_for_id(id, std::chrono::milliseconds(0))) return id;
  }
  ADD_FAILURE() << "no call was admitted";
  return first;
}

class Admission : public ::testing::Test {
 protected:
  TempFolder data_;
  LiveStatusWithoutApp live_status_{data_.path()};
  RunningServer server_{ServerSettings(data_.path())};
};

TEST_F(Admission, SixteenCallsRunAndTheNextOneIsRefused) {
  for (int id = 1; id <= 15; ++id) server_.send(waiting_call(id));
  server_.send(waiting_call(1));  // the key of a running call
  const auto duplicate = server_.wait_for_id(1);
  ASSERT_TRUE(duplicate);
  EXPECT_EQ((*duplicate)["error"], kRefused);

  server_.send(waiting_call("1"));  // a string id is another key: the 16th call
  server_.send(waiting_call(17));
  const auto seventeenth = server_.wait_for_id(17);
  ASSERT_TRUE(seventeenth);
  EXPECT_EQ((*seventeenth)["error"], kRefused);

  // A cancelled call is still answered, and only then is a new call admitted.
  server_.send(cancel_notification("1", "1.0"));  // whatever its "jsonrpc"
  EXPECT_EQ(result_text(server_.wait_for_id("1")), "cancelled");
  const int admitted = admitted_waiting_call(server_, 18);
  server_.send(cancel_notification(admitted));
  EXPECT_EQ(result_text(server_.wait_for_id(admitted)), "cancelled");
  EXPECT_EQ((*server_.wait_for_id(admitted))["result"]["isError"], true);
}

TEST_F(Admission, EndOfInputStopsRunningCallsWithoutAnswers) {
  for (int id = 1; id <= 3; ++id) server_.send(waiting_call(id));
  server_.send_line(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
  ASSERT_TRUE(server_.wait_for_id("p"));
  EXPECT_EQ(server_.finish(), 0);
  EXPECT_EQ(server_.sink().lines().size(), 1u);
}

TEST_F(Admission, CancellingAWaitAnswersCancelled) {
  server_.send(tool_call(7, "wait_for_practice_event", Json{{"session_id", "s"}, {"after_cursor", "1"}}));
  server_.send_line(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
  ASSERT_TRUE(server_.wait_for_id("p"));  // the call has been admitted
  server_.send(cancel_notification(8));   // another id changes nothing
  server_.send(cancel_notification(7));
  const auto answer = server_.wait_for_id(7);
  ASSERT_TRUE(answer);
  EXPECT_EQ(to_compact_json((*answer)["result"]),
            R"({"content":[{"text":"cancelled","type":"text"}],"isError":true})");
}

}  // namespace
}  // namespace tonwick::mcp::testing
