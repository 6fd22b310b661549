// Answer files forged to take far more memory parsed than their bytes: the
// server takes them in turn within its answer memory, and delivers every one.

#include "mcp/fake_application.h"
#include "mcp/server_harness.h"
#include "mcp/server_process.h"

#include "test_support/temp_folder.h"
#include "transport/answer_memory.h"
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>

namespace tonwick::mcp::testing {
namespace {

constexpr std::size_t kZeros = 128 * 1024;
constexpr int kCalls = 16;

TEST(ForgedAnswers, NestedAnswersAreTakenInTurnAndAllDelivered) {
  const Json zeros(Json::array_t(kZeros, Json(0)));
  // Together they do not fit in the memory for answers; a few at a time do.
  const std::string answer_file = to_compact_json(Json{{"result", zeros}});
  ASSERT_GT(kCalls * answer_memory_cost(answer_file), 2 * kAnswerMemoryBytes);
  TempFolder data;
  FakeApplication app(data.path(), FakeApplication::ResponseText{answer_file});
  RunningServer server{ServerSettings(data.path())};
  for (int id = 0; id < kCalls; ++id) server.send(tool_call(id, "list_sessions", Json::object()));
  // The bound: each answer within 30 s of the one before. They come in turn, in
  // any order, and all of them may take longer than that on a busy machine.
  for (std::size_t answered = 0; answered < kCalls; ++answered) {
    ASSERT_TRUE(server.sink().wait_for_lines(answered + 1)) << "answered so far: " << answered;
  }
  const std::string text = to_compact_json(zeros);
  for (int id = 0; id < kCalls; ++id) {
    const auto answer = server.wait_for_id(id, std::chrono::milliseconds(0));
    ASSERT_TRUE(answer) << id;
    EXPECT_EQ((*answer)["result"]["isError"], false) << id;
    EXPECT_EQ((*answer)["result"]["content"][0]["text"], text) << id;
  }
}

// Answers so large that only one at a time fits in the memory for answers: each
// waits for its turn with nothing taken, and takes its whole cost at once when
// the turn comes, so all of them are delivered, one after another.
TEST(ForgedAnswers, AnswersThatFitOnlyOneAtATimeAreAllDelivered) {
  const std::string text(4'000'000, 's');
  const std::string answer_file = to_compact_json(Json{{"result", text}});
  const std::string quoted = to_compact_json(Json(text));
  ASSERT_GT(2 * answer_memory_cost(answer_file), kAnswerMemoryBytes);
  ASSERT_LE(answer_memory_cost(answer_file), kAnswerMemoryBytes);
  TempFolder data;
  FakeApplication app(data.path() / "Tonwick", FakeApplication::ResponseText{answer_file});
  ServerProcess server(TWK_MCP_PROGRAM, data.path());
  for (int id = 0; id < kCalls; ++id) ASSERT_TRUE(server.send(tool_call(id, "list_sessions", Json::object())));
  std::set<int> delivered;
  for (int answered = 0; answered < kCalls; ++answered) {
    // The bound: each answer within next_message's 30 s of the one before.
    auto answer = server.next_message();
    ASSERT_TRUE(answer) << "delivered so far: " << delivered.size();
    ASSERT_TRUE(answer->contains("result")) << to_compact_json(*answer);
    EXPECT_EQ((*answer)["result"]["isError"], false);
    EXPECT_EQ((*answer)["result"]["content"][0]["text"], quoted);
    delivered.insert((*answer)["id"].get<int>());
  }
  EXPECT_EQ(delivered.size(), std::size_t{kCalls});
}

}  // namespace
}  // namespace tonwick::mcp::testing
