#pragma once

#include "mcp/cancel_flag.h"
#include "mcp/request_id.h"
#include "mcp/session_environment.h"
#include "transport/answer_memory.h"
#include "transport/bridge_folder.h"
#include "util/json.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tonwick::mcp {

// A tool's answer: its value, or its error text.
using ToolOutcome = std::expected<Json, std::string>;

// Where the desktop program is, the environment it starts in and how long it
// may take to come up; tests point these at their own program and shorten the
// waits.
struct ToolCallSettings {
  std::function<std::expected<std::filesystem::path, std::string>()> application_path;
  // Unset: the server's own environment as it is.
  std::optional<SessionEnvironment> launch_environment;
  std::chrono::milliseconds launch_timeout{12000};
  std::chrono::milliseconds launch_poll_interval{100};
  std::chrono::milliseconds event_poll_interval{200};
};

struct ToolContext {
  BridgeFolder& bridge;
  const ToolCallSettings& settings;
  // Set when the server stops; ends the wait for a starting application.
  const CancelFlag& shutdown;
  // Keeps the memory of the application's answer until the call is answered.
  AnswerHold* answer_memory = nullptr;
};

// Checks the arguments against the catalogue and carries the call out: most
// tools go to the running application through the bridge; get_status answers
// offline by itself; launch_app and start_practice start the application first
// when it is not running; wait_for_practice_event polls for new events.
ToolOutcome call_tool(const ToolContext& context, std::string_view name, const Json& arguments,
                      const CancelFlag& cancel);

// The MCP tool result of an outcome: the text in "content", "isError", and the
// value as "structuredContent" when it is an object.
Json tool_result(const ToolOutcome& outcome);

// The JSON-RPC answer with that tool result, as compact JSON text. The value is
// given up once its text is made, so that a large one is not held twice.
std::string tool_result_response(const RequestId& id, ToolOutcome outcome);

// The answer of get_status while the application is not running.
Json offline_status();

}  // namespace tonwick::mcp
