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

class Admission : public ::testing::Test {
 protected:
  Admission() { write_live_status_without_app(data_.path()); }

  TempFolder data_;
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
  server_.send(waiting_call(18));
  server_.send(cancel_notification(18));
  EXPECT_EQ(result_text(server_.wait_for_id(18)), "cancelled");
  EXPECT_EQ((*server_.wait_for_id(18))["result"]["isError"], true);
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
