/*
 * Sends tool calls to a running server and checks the results, chiefly in situations where the
 * application cannot serve them. Each test makes a temporary data folder, starts a RunningServer
 * on it, sends requests and picks out the answers by id. Covered are calls with no application
 * present, a call that throws inside the server, and access switched off in the live status. The
 * last test needs no server and checks how tool_result wraps a value or an error.
 */
#include "mcp/server_harness.h"
#include "mcp/tool_call.h"

#include "test_support/temp_folder.h"
#include "util/json_reader.h"
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>

namespace tonwick::mcp::testing {
namespace {

// The text of a tool call's answer line as the server wrote it.
std::string answer_line(RunningServer& server, const Json& id) {
  const auto answer = server.wait_for_id(id);
  // The fallback text equals no expected answer, so a missing answer fails the comparison with a
  // readable message.
  return answer ? to_compact_json(*answer) : "no answer";
}

struct OfflineCase {
  const char* name;
  // Its id must be 1, because the test waits for that id and the expected texts contain it.
  Json call;
  std::string answer;
};

void PrintTo(const OfflineCase& c, std::ostream* out) { *out << c.name; }

class OfflineToolCall : public ::testing::TestWithParam<OfflineCase> {};

TEST_P(OfflineToolCall, AnswersWithoutTheApplication) {
  TempFolder data;
  RunningServer server(ServerSettings(data.path()));
  server.send(GetParam().call);
  EXPECT_EQ(answer_line(server, 1), GetParam().answer);
}

// Writing the text as JSON adds the quotes and escapes: "session_id" inside a message becomes
// \"session_id\" in the line. Tool failures are ordinary results with isError true, not JSON-RPC
// errors.
std::string error_result(std::string_view text) {
  return R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":)" + to_compact_json(Json(text)) +
         R"(,"type":"text"}],"isError":true}})";
}

// Left-out arguments are accepted for get_status, but an explicit null is refused as not being an
// object. Arguments are checked before the application matters: get_session without its session_id
// reports that member, while a valid create_session gets app_unavailable.
INSTANTIATE_TEST_SUITE_P(
    Calls, OfflineToolCall,
    ::testing::Values(
        OfflineCase{"GetStatusOffline", tool_call(1, "get_status", Json::object()),
                    R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\"automatic_recording\":false,)"
                    R"(\"available\":false,\"platform\":\"linux\"}","type":"text"}],"isError":false,)"
                    R"("structuredContent":{"automatic_recording":false,"available":false,"platform":"linux"}}})"},
        OfflineCase{"GetStatusWithoutArguments",
                    Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}, {"params", {{"name", "get_status"}}}},
                    R"({"id":1,"jsonrpc":"2.0","result":{"content":[{"text":"{\"automatic_recording\":false,)"
                    R"(\"available\":false,\"platform\":\"linux\"}","type":"text"}],"isError":false,)"
                    R"("structuredContent":{"automatic_recording":false,"available":false,"platform":"linux"}}})"},
        OfflineCase{"OnlyLaunchingToolsStartTheApp",
                    tool_call(1, "create_session", Json{{"title", "t"}, {"script", "s"}, {"goal", "g"}}),
                    error_result("app_unavailable")},
        OfflineCase{"NoToolName", Json{{"jsonrpc", "2.0"}, {"id", 1}, {"method", "tools/call"}},
                    error_result("unknown_tool")},
        OfflineCase{"UnknownTool", tool_call(1, "get_sessions", Json::object()), error_result("unknown_tool")},
        OfflineCase{"InvalidArguments", tool_call(1, "get_session", Json::object()),
                    error_result("invalid_arguments: \"session_id\" is a required property")},
        OfflineCase{"NullArgumentsAreChecked", tool_call(1, "get_status", nullptr),
                    error_result("invalid_arguments: null is not of type \"object\"")}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolCallThatThrows, IsAnsweredAsAnInternalErrorAndTheServerAnswersOn) {
  TempFolder data;
  ServerSettings settings(data.path());
  // The return type must be spelled out, since a body that only throws would be deduced as
  // returning void.
  settings.tool_calls.application_path = []() -> std::expected<std::filesystem::path, std::string> {
    throw std::runtime_error("no way to the program");
  };
  // The settings are moved in, so application_path has to be replaced before this line.
  RunningServer server(std::move(settings));
  server.send(tool_call(1, "launch_app", Json::object()));
  EXPECT_EQ(answer_line(server, 1), error_result("internal_error"));

  // The same server must still serve a tool call and a plain ping after the exception, and then
  // finish with 0.
  server.send(tool_call(2, "get_status", Json::object()));
  const auto status = server.wait_for_id(2);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["result"]["isError"], false);
  server.send(Json{{"jsonrpc", "2.0"}, {"id", "p"}, {"method", "ping"}});
  EXPECT_TRUE(server.wait_for_id("p"));
  EXPECT_EQ(server.finish(), 0);
}

TEST(ToolCallWithAppRunning, McpAccessSwitchedOffIsAToolError) {
  TempFolder data;
  // Declared before the server, so the status exists when the server starts and is destroyed only
  // after it.
  const LiveStatusWithoutApp live_status(data.path(), /*enabled=*/false);
  RunningServer server(ServerSettings(data.path()));
  for (const char* tool : {"get_status", "launch_app", "list_sessions"}) {
    // The tool's name doubles as the request id, which keeps the three answers apart.
    server.send(tool_call(tool, tool, Json::object()));
    const auto answer = server.wait_for_id(tool);
    ASSERT_TRUE(answer) << tool;
    // Even get_status fails here, although it succeeds with available false when no application
    // runs. Parsed values are compared, so spacing does not matter.
    EXPECT_EQ((*answer)["result"], *parse_json(R"({"content":[{"text":"mcp_disabled","type":"text"}],"isError":true})"))
        << tool;
  }
}

TEST(ToolResult, CarriesStructuredContentOnlyForObjects) {
  // The object appears twice, as compact text inside content and as a value in structuredContent.
  EXPECT_EQ(to_compact_json(tool_result(Json{{"b", 1}, {"a", "x"}})),
            R"({"content":[{"text":"{\"a\":\"x\",\"b\":1}","type":"text"}],"isError":false,"structuredContent":{"a":"x","b":1}})");
  EXPECT_EQ(to_compact_json(tool_result(Json::array({1, "한"}))),
            R"({"content":[{"text":"[1,\"한\"]","type":"text"}],"isError":false})");
  // A null value is still a success; its text is the JSON word null.
  EXPECT_EQ(to_compact_json(tool_result(Json())), R"({"content":[{"text":"null","type":"text"}],"isError":false})");
  // The error goes in as plain text, with no JSON quotes of its own around cancelled.
  EXPECT_EQ(to_compact_json(tool_result(std::unexpected(std::string("cancelled")))),
            R"({"content":[{"text":"cancelled","type":"text"}],"isError":true})");
}

}  // namespace
}  // namespace tonwick::mcp::testing
