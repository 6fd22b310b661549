#pragma once

#include "mcp/cancel_flag.h"
#include "mcp/in_flight_tool_calls.h"
#include "mcp/line_reader.h"
#include "mcp/request_id.h"
#include "mcp/request_slots.h"
#include "mcp/session_resources.h"
#include "mcp/shared_stdout.h"
#include "mcp/tool_call.h"
#include "mcp/worker_threads.h"
#include "transport/bridge_folder.h"
#include "util/json.h"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace tonwick::mcp {

struct ServerSettings {
  explicit ServerSettings(std::filesystem::path data_dir) : data_dir(std::move(data_dir)) {}

  std::filesystem::path data_dir;
  ToolCallSettings tool_calls;
  std::chrono::milliseconds watch_interval{500};
};

// The MCP server over one input and one output, one JSON-RPC message per line.
// The reading thread answers "initialize", "ping", "tools/list",
// "resources/unsubscribe" and every JSON-RPC error itself; each tool call and
// every other resource request runs on a worker, at most 16 of each at once.
class McpServer {
 public:
  static constexpr std::size_t kMaxLineBytes = 1'048'576;
  // One read takes at most this much, so a longer line shows up cut.
  static constexpr std::size_t kReadLimitBytes = kMaxLineBytes + 2;
  static constexpr std::size_t kMaxResourceRequests = 16;

  McpServer(ServerSettings settings, LineSink& output);
  McpServer(const McpServer&) = delete;
  McpServer& operator=(const McpServer&) = delete;
  ~McpServer();

  // Answers `input` until it ends (or breaks), then cancels what still runs,
  // drops its answers and waits for every worker. The process's exit status:
  // 0 at the end of input; 1, with the reason on standard error, when the
  // input cannot be read on (bytes that are not UTF-8, a line cut at the read
  // limit) or a thread could not be started.
  int serve(ByteSource& input);

 private:
  // What the loop does after a line: read the next one, or end the program
  // with a failure.
  enum class Next { read_on, fail };

  Next handle_line(const std::string& line);
  // `text` is the line that `message` was read from.
  Next handle_message(const Json& message, std::string_view text);
  // Runs a valid request.
  Next dispatch(std::string_view method, const RequestId& id, const Json& params);
  // Answers -32600 "Invalid Request" under `id`.
  Next refuse_invalid(const RequestId& id);
  Next admit_tool_call(const RequestId& id, const Json& params);
  Next start_resource_request(std::string method, const RequestId& id, const Json& params);
  std::string resource_answer(std::string_view method, const RequestId& id, const Json& params,
                              AnswerHold* answer_memory = nullptr);
  Next start_worker(std::function<void()> work);
  // Says on standard error why the server stops reading.
  Next give_up(std::string_view reason);
  void run_tool_call(const std::string& name, const Json& arguments, const RequestId& id, ToolCallTicket& ticket);
  void shut_down();

  ServerSettings settings_;
  BridgeFolder bridge_{settings_.data_dir};
  SharedStdout stdout_;
  CancelFlag shutdown_flag_;
  InFlightToolCalls in_flight_;
  RequestSlots resource_slots_{kMaxResourceRequests};
  SubscriptionTable subscriptions_;
  WorkerThreads workers_;
};

// The "initialize" result for the version the client asked for.
Json initialize_result(const Json& params);

}  // namespace tonwick::mcp
