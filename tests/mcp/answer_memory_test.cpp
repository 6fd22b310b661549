// Answer files forged to take far more memory parsed than their bytes: the
// server takes them in turn within its answer memory, and delivers every one.

#include "mcp/fake_application.h"
#include "mcp/server_harness.h"

#include "test_support/temp_folder.h"
#include "transport/answer_memory.h"
#include "util/json_writer.h"

#include <gtest/gtest.h>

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
  const std::string text = to_compact_json(zeros);
  for (int id = 0; id < kCalls; ++id) {
    const auto answer = server.wait_for_id(id);
    ASSERT_TRUE(answer) << id;
    EXPECT_EQ((*answer)["result"]["isError"], false) << id;
    EXPECT_EQ((*answer)["result"]["content"][0]["text"], text) << id;
  }
}

}  // namespace
}  // namespace tonwick::mcp::testing
