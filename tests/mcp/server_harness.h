#pragma once

#include "mcp/server.h"
#include "util/json.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tonwick::mcp::testing {

// Collects what the server writes; tests wait for the lines they expect.
class CollectingSink final : public LineSink {
 public:
  bool write_line(std::string_view line) override;
  std::vector<std::string> lines();
  std::string text();
  // The first message whose "id" equals `id`, once it has come; nothing after `timeout`.
  std::optional<Json> wait_for_id(const Json& id, std::chrono::milliseconds timeout = std::chrono::seconds(30));
  // Waits until `count` lines have come; false after `timeout`.
  bool wait_for_lines(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30));

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
};

// Everything the server writes for `input` read from a text that then ends.
std::string transcript(std::string_view input, const std::filesystem::path& data_dir);

struct ServedText {
  std::string output;
  int exit_status;
};

// What the server writes for `input`, and the exit status it ends with.
ServedText serve_text(std::string_view input, const std::filesystem::path& data_dir);

// A server on its own thread that reads what the test sends through a pipe.
class RunningServer {
 public:
  explicit RunningServer(ServerSettings settings);
  ~RunningServer();
  RunningServer(const RunningServer&) = delete;
  RunningServer& operator=(const RunningServer&) = delete;

  // Sends one message (a line feed is added).
  void send_line(std::string_view line);
  void send(const Json& message);
  // Sends a request and waits for its answer.
  Json request(const Json& id, std::string_view method, const Json& params);
  std::optional<Json> wait_for_id(const Json& id, std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    return sink_.wait_for_id(id, timeout);
  }
  CollectingSink& sink() { return sink_; }
  // Ends the input and waits for the server to stop; its exit status.
  int finish();

 private:
  CollectingSink sink_;
  int read_fd_ = -1;
  int write_fd_ = -1;
  FdByteSource source_{-1};
  McpServer server_;
  int status_ = -1;
  std::thread thread_;
};

// {"jsonrpc": "2.0", "id": id, "method": "tools/call", "params": {"name": name, "arguments": arguments}}
Json tool_call(const Json& id, std::string_view name, const Json& arguments);

// Makes the data folder look like one where the application runs, without
// anybody answering requests: keeps its "status.json" fresh while it lives.
class LiveStatusWithoutApp {
 public:
  explicit LiveStatusWithoutApp(const std::filesystem::path& data_dir, bool enabled = true);

 private:
  std::jthread refresher_;
};

}  // namespace tonwick::mcp::testing
