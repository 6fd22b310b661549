/*
 * Carries out MCP tool calls and turns their outcome into a response. call_tool checks the
 * arguments first and then chooses by name between an offline answer, a launch, a polling wait and
 * a plain exchange over the bridge. Failures travel as text in ToolOutcome and become a tool
 * result with "isError" set, not a JSON-RPC error. tool_result and tool_result_response must keep
 * the same result shape, since the second writes a successful one directly as text.
 */
#include "mcp/tool_call.h"

#include "mcp/app_launch.h"
#include "mcp/shared_stdout.h"
#include "transport/bridge_client.h"
#include "transport/tool_validation.h"
#include "util/json_writer.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace tonwick::mcp {
namespace {

using std::chrono::steady_clock;

constexpr std::uint64_t kDefaultWaitSeconds = 20;
constexpr std::uint64_t kMaxWaitSeconds = 60;

ToolOutcome forward(const ToolContext& context, std::string_view name, const Json& arguments,
                    const CancelFlag& cancel) {
  return bridge_request(context.bridge, name, arguments, cancel.token(), {.hold = context.answer_memory});
}

std::chrono::seconds wait_timeout(const Json& arguments) {
  const Json* given = find_member(arguments, "timeout_seconds");
  const auto seconds = given ? as_non_negative_integer(*given) : std::nullopt;
  // A missing or unusable value gives 20 seconds. Given values are clamped: 0 becomes 1, 45 stays
  // and 600 becomes 60.
  if (!seconds) return std::chrono::seconds(kDefaultWaitSeconds);
  return std::chrono::seconds(std::clamp<std::uint64_t>(*seconds, 1, kMaxWaitSeconds));
}

// An answer that ends the wait before its time-out.
bool has_news(const Json& answer) {
  const Json* events = find_member(answer, "events");
  if (events && events->is_array() && !events->empty()) return true;
  if (member_is_true(answer, "resync_required")) return true;
  if (string_member(answer, "session_status") == "ended") return true;
  // Only an explicit false counts as news; a missing or non-boolean "active" lets the wait go on.
  const Json* active = find_member(answer, "active");
  return active && active->is_boolean() && !active->get<bool>();
}

// Polls get_practice_events until something happens, the time-out passes, the
// library's access epoch changes or the call is cancelled.
ToolOutcome wait_for_practice_event(const ToolContext& context, const Json& arguments, const CancelFlag& cancel) {
  const auto timeout = wait_timeout(arguments);
  const auto started = steady_clock::now();
  // Each round sends the same cursor, so events that arrive between two polls are in the next
  // answer. The time-out is left out because it matters only to this loop.
  Json poll = Json::object();
  poll["after_cursor"] = member_or_null(arguments, "after_cursor");
  poll["session_id"] = member_or_null(arguments, "session_id");
  std::optional<Json> access_epoch;
  while (true) {
    auto answer = forward(context, "get_practice_events", poll, cancel);
    if (!answer) return answer;
    const Json epoch = member_or_null(*answer, "access_epoch");
    if (!access_epoch) {
      access_epoch = epoch;
    } else if (!json_strict_equal(*access_epoch, epoch)) {
      // Tested before has_news, so events that come with a changed epoch are not handed out. The
      // first answer sets the epoch to compare with.
      return std::unexpected(std::string("access_changed"));
    }
    if (has_news(*answer)) return answer;
    // Tested after an exchange, so at least one poll is made, and a time-out returns the last
    // answer as a success. Whole seconds are compared: 19.9 seconds count as 19 and do not yet end
    // a wait of 20.
    if (std::chrono::duration_cast<std::chrono::seconds>(steady_clock::now() - started) >= timeout) return answer;
    if (cancel.is_set() || cancel.sleep_unless_set(context.settings.event_poll_interval)) {
      return std::unexpected(std::string("cancelled"));
    }
  }
}

// The environment the application starts in, or why it has no display to start on.
std::expected<std::vector<std::string>, std::string> environment_for_launch(const ToolCallSettings& settings) {
  const auto& session = settings.launch_environment;
  if (!session) return environment_entries(process_environment());
  // Refused before anything is started; the text after the colon says what was looked for.
  if (!session->missing_display.empty()) return std::unexpected("app_unavailable: " + session->missing_display);
  return environment_entries(session->variables);
}

// Starts the application when it does not answer yet and waits for its first fresh status.
std::expected<void, std::string> ensure_application(const ToolContext& context) {
  // A readable status means the application is up, so a second one is not started.
  if (read_bridge_status(context.bridge)) return {};
  const auto program = context.settings.application_path ? context.settings.application_path()
                                                         : application_beside_server();
  if (!program) return std::unexpected(program.error());
  const auto environment = environment_for_launch(context.settings);
  if (!environment) return std::unexpected(environment.error());
  if (auto started = spawn_application(*program, *environment); !started) return started;
  // With the default settings the status is read about every 100 ms for up to 12 seconds. Running
  // out of time does not undo the launch, so a later call may find the application ready.
  const auto deadline = steady_clock::now() + context.settings.launch_timeout;
  while (steady_clock::now() < deadline) {
    if (read_bridge_status(context.bridge)) return {};
    // A server stop ends the wait early and gives the same error as a time-out.
    if (context.shutdown.sleep_unless_set(context.settings.launch_poll_interval)) break;
  }
  return std::unexpected(std::string("app_unavailable"));
}

}  // namespace

Json offline_status() {
  return Json{{"automatic_recording", false}, {"available", false}, {"platform", "linux"}};
}

ToolOutcome call_tool(const ToolContext& context, std::string_view name, const Json& arguments,
                      const CancelFlag& cancel) {
  // Comes before the launch, so a call with bad arguments does not start the application.
  if (auto valid = validate_tool_arguments(name, arguments); !valid) return std::unexpected(valid.error());
  if (name == "get_status") {
    if (!read_bridge_status(context.bridge)) return offline_status();
  } else if (name == "launch_app" || name == "start_practice") {
    // Once the application is up, the call itself still has to reach it, so both tools go on to
    // the exchange at the end.
    if (auto running = ensure_application(context); !running) return std::unexpected(running.error());
  } else if (name == "wait_for_practice_event") {
    return wait_for_practice_event(context, arguments, cancel);
  }
  return forward(context, name, arguments, cancel);
}

std::string tool_result_response(const RequestId& id, ToolOutcome outcome) {
  if (!outcome) return result_response(id, tool_result(outcome));
  // Noted now, because the value is cleared before the frame is written.
  const bool structured = outcome->is_object();
  std::string text = to_compact_json(*outcome);
  outcome = Json();
  std::string message;
  // Room for the text escaped (at most twice as long), the text again and the frame.
  message.reserve(id.text().size() + 3 * text.size() + 160);
  message.append(R"({"id":)").append(id.text()).append(R"(,"jsonrpc":"2.0","result":{"content":[{"text":)");
  // The text appears twice: here escaped as a JSON string, so {"a":1} becomes "{\"a\":1}", and
  // below unchanged as the structured value.
  JsonWriter(message, JsonLayout::compact).string(text);
  message.append(R"(,"type":"text"}],"isError":false)");
  if (structured) message.append(R"(,"structuredContent":)").append(text);
  message.append("}}");
  return message;
}

Json tool_result(const ToolOutcome& outcome) {
  Json content = Json::object();
  content["text"] = outcome ? to_compact_json(*outcome) : outcome.error();
  content["type"] = "text";
  Json result = Json::object();
  result["content"] = Json::array({std::move(content)});
  result["isError"] = !outcome.has_value();
  // A value that is not an object, such as an array, appears only as text.
  if (outcome && outcome->is_object()) result["structuredContent"] = *outcome;
  return result;
}

}  // namespace tonwick::mcp
