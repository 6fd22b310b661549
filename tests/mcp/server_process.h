#pragma once

#include "util/json.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tonwick::mcp::testing {

// twk-mcp started on two pipes, as an MCP client starts it. Its end is waited
// for when the object goes.
class ServerProcess {
 public:
  // With LOCALAPPDATA and a display's name as its only environment (twk-mcp
  // starts the program only where there is a display; the test host opens none).
  ServerProcess(const std::filesystem::path& program, const std::filesystem::path& local_app_data);
  // With exactly `environment` ("NAME=value" entries).
  ServerProcess(const std::filesystem::path& program, const std::vector<std::string>& environment);
  ~ServerProcess();
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Sends one message as one line; false when the server's input is closed.
  bool send(const Json& message);
  // The next message that carries `id`, or nothing when none comes within 30 s;
  // the messages before it are dropped.
  std::optional<Json> answer(const Json& id);
  // The next message, or nothing when none comes within 30 s.
  std::optional<Json> next_message();
  // Sends a request and waits for its answer.
  std::optional<Json> request(const Json& id, std::string_view method, const Json& params);

  void close_input();
  // The wait status of the ended server.
  int wait_for_exit();

  // "pipe:[inode]" of the two pipes that connect us with the server.
  std::vector<std::string> pipes() const { return {input_pipe_, output_pipe_}; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  int to_server_ = -1;
  int from_server_ = -1;
  std::string input_pipe_;
  std::string output_pipe_;
  std::string pending_;
};

// The test host serving the bridge in `local_app_data`, with MCP access switched
// on in a fresh library; stopped with SIGTERM when the object goes.
class HostProcess {
 public:
  HostProcess(const std::filesystem::path& program, const std::filesystem::path& local_app_data);
  ~HostProcess();
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Waits for the first "status.json"; false after 30 s.
  bool wait_until_serving() const;

 private:
  std::filesystem::path status_;
  pid_t pid_ = -1;
};

// Writes a library that switches every MCP permission on into `local_app_data`.
void write_library_with_mcp_access(const std::filesystem::path& local_app_data);

}  // namespace tonwick::mcp::testing
