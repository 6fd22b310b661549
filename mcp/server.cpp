#include "mcp/server.h"

#include "mcp/server_instructions.h"
#include "transport/app_version.h"
#include "transport/tool_catalogue.h"
#include "util/json_reader.h"
#include "util/json_writer.h"
#include "util/utf8.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <string_view>
#include <utility>

namespace tonwick::mcp {
namespace {

constexpr std::int64_t kParseError = -32700;
constexpr std::int64_t kInvalidRequest = -32600;
constexpr std::int64_t kMethodNotFound = -32601;

constexpr std::array<std::string_view, 4> kProtocolVersions = {"2025-11-25", "2025-06-18", "2025-03-26",
                                                               "2024-11-05"};

bool is_resource_method(std::string_view method) {
  return method == "resources/list" || method == "resources/read" || method == "resources/subscribe" ||
         method == "resources/unsubscribe";
}

Json tools_list_result() {
  Json result = Json::object();
  // The catalogue is part of the program; a text that does not parse is a build defect.
  auto tools = parse_json(TOOLS_JSON);
  result["tools"] = tools ? std::move(*tools) : Json::array();
  return result;
}

// An id that a request may carry: a string, a number or null.
bool is_valid_id(const Json& id) { return id.is_string() || id.is_number() || id.is_null(); }

}  // namespace

Json initialize_result(const Json& params) {
  std::string_view version = kProtocolVersions.front();
  if (const auto asked = string_member(params, "protocolVersion");
      asked && std::ranges::find(kProtocolVersions, *asked) != kProtocolVersions.end()) {
    version = *asked;
  }
  Json result = Json::object();
  result["protocolVersion"] = version;
  // "listChanged": a subscription that has to end is told of by the list-changed notification.
  result["capabilities"] =
      Json{{"resources", Json{{"listChanged", true}, {"subscribe", true}}}, {"tools", Json::object()}};
  result["serverInfo"] = Json{{"name", "tonwick-linux"}, {"version", kApplicationVersion}};
  result["instructions"] = SERVER_INSTRUCTIONS;
  return result;
}

McpServer::McpServer(ServerSettings settings, LineSink& output)
    : settings_(std::move(settings)), stdout_(output) {}

McpServer::~McpServer() { shut_down(); }

int McpServer::serve(ByteSource& input) {
  Next next = start_worker([this] {
    watch_subscriptions(bridge_, settings_.watch_interval, shutdown_flag_, subscriptions_, stdout_);
  });
  LineReader reader(input, kReadLimitBytes);
  while (next == Next::read_on) {
    const auto line = reader.read_line();
    if (!line) break;
    next = is_valid_utf8(*line) ? handle_line(*line) : give_up("the input is not valid UTF-8");
  }
  shut_down();
  return next == Next::fail ? 1 : 0;
}

McpServer::Next McpServer::handle_line(const std::string& line) {
  if (line.size() > kMaxLineBytes) {
    stdout_.write_message(error_response(RequestId::null(), kParseError, "Message too large"));
    // A line cut at the read limit has more bytes to come that belong to no message.
    return line.back() == '\n' ? Next::read_on : give_up("a line is longer than the read limit");
  }
  const auto message = parse_json(line);
  if (!message) {
    stdout_.write_message(error_response(RequestId::null(), kParseError, "Invalid JSON"));
    return Next::read_on;
  }
  return handle_message(*message, line);
}

McpServer::Next McpServer::handle_message(const Json& message, std::string_view text) {
  // A value that is no object is no request, and a batch is none in this protocol
  // version: refused, so that a client that sent one does not wait for an answer.
  if (!message.is_object()) return refuse_invalid(RequestId::null());
  const std::optional<std::string_view> method = string_member(message, "method");
  const Json params = member_or_null(message, "params");
  if (method == "notifications/cancelled") {
    const auto params_text = member_text(text, "params").value_or("");
    in_flight_.cancel(RequestId::member_of(params, params_text, "requestId").text());
    return Next::read_on;
  }
  const Json* given_id = find_member(message, "id");
  if (given_id == nullptr) {
    // A notification, which is never answered; without a method it is none.
    return method ? Next::read_on : refuse_invalid(RequestId::null());
  }
  if (!is_valid_id(*given_id)) return refuse_invalid(RequestId::null());
  const RequestId id = RequestId::member_of(message, text, "id");
  const Json* jsonrpc = find_member(message, "jsonrpc");
  if (jsonrpc == nullptr || *jsonrpc != "2.0" || !method) return refuse_invalid(id);
  return dispatch(*method, id, params);
}

McpServer::Next McpServer::dispatch(std::string_view method, const RequestId& id, const Json& params) {
  if (method == "initialize") {
    stdout_.write_message(result_response(id, initialize_result(params)));
  } else if (method == "ping") {
    stdout_.write_message(result_response(id, Json::object()));
  } else if (method == "tools/list") {
    stdout_.write_message(result_response(id, tools_list_result()));
  } else if (method == "tools/call") {
    return admit_tool_call(id, params);
  } else if (is_resource_method(method)) {
    return start_resource_request(std::string(method), id, params);
  } else {
    stdout_.write_message(error_response(id, kMethodNotFound, "Method not found"));
  }
  return Next::read_on;
}

McpServer::Next McpServer::refuse_invalid(const RequestId& id) {
  stdout_.write_message(error_response(id, kInvalidRequest, "Invalid Request"));
  return Next::read_on;
}

McpServer::Next McpServer::admit_tool_call(const RequestId& id, const Json& params) {
  auto ticket = in_flight_.admit(id.text(), [&] {
    stdout_.write_message(error_response(id, kInvalidRequest, "Too many or duplicate requests"));
  });
  if (!ticket) return Next::read_on;
  std::string name(string_member(params, "name").value_or(""));
  const Json* given = find_member(params, "arguments");
  Json arguments = given ? *given : Json::object();
  return start_worker([this, name = std::move(name), arguments = std::move(arguments), id, ticket = std::move(ticket)] {
    run_tool_call(name, arguments, id, *ticket);
  });
}

void McpServer::run_tool_call(const std::string& name, const Json& arguments, const RequestId& id,
                              ToolCallTicket& ticket) {
  const CancelFlag& cancel = ticket.cancel_flag();
  AnswerHold answer_memory;  // until the answer is written
  const ToolContext context{bridge_, settings_.tool_calls, shutdown_flag_, &answer_memory};
  ToolOutcome outcome = answer_or_internal_error([&] { return call_tool(context, name, arguments, cancel); });
  std::string answer = tool_result_response(id, std::move(outcome));
  // The id is free before the answer can be seen: a client may reuse it, or
  // send its next call, as soon as it reads the answer. A cancelled call is
  // not answered: its id may already belong to another call.
  if (ticket.begin_answer()) stdout_.write_message_unless(std::move(answer), cancel);
}

McpServer::Next McpServer::start_resource_request(std::string method, const RequestId& id, const Json& params) {
  if (method == "resources/unsubscribe") {
    // It only drops a table entry, so it never needs a place and never fails.
    stdout_.write_message(resource_answer(method, id, params));
    return Next::read_on;
  }
  auto slot = resource_slots_.take();
  if (!slot) {
    stdout_.write_message(error_response(id, kInvalidRequest, "Too many requests"));
    return Next::read_on;
  }
  return start_worker([this, method = std::move(method), id, params, slot = std::move(slot)] {
    AnswerHold answer_memory;  // until the answer is written
    std::string answer = resource_answer(method, id, params, &answer_memory);
    slot->release();  // before the answer can be seen, as for tool calls
    stdout_.write_message(std::move(answer));
  });
}

std::string McpServer::resource_answer(std::string_view method, const RequestId& id, const Json& params,
                                       AnswerHold* answer_memory) {
  const ResourceContext context{bridge_, shutdown_flag_, subscriptions_, answer_memory};
  const auto outcome = answer_or_internal_error([&] { return handle_resource_request(context, method, params); });
  return outcome ? result_response(id, *outcome) : error_response(id, kResourceError, outcome.error());
}

McpServer::Next McpServer::start_worker(std::function<void()> work) {
  const auto started = workers_.start(std::move(work));
  if (started) return Next::read_on;
  std::fprintf(stderr, "[mcp] failed to spawn thread: %s\n", started.error().c_str());
  return Next::fail;
}

McpServer::Next McpServer::give_up(std::string_view reason) {
  const std::string line = "[mcp] stopping: " + std::string(reason) + "\n";
  std::fputs(line.c_str(), stderr);
  return Next::fail;
}

void McpServer::shut_down() {
  // Closed first: a call woken by its cancel below must not get to answer.
  stdout_.close();
  shutdown_flag_.set();
  in_flight_.cancel_all();
  workers_.join_all();
}

}  // namespace tonwick::mcp
