/*
 * Starts the server and the host program as child processes with a chosen environment.
 * ServerProcess talks to its child over two pipes, one JSON message per line, and keeps bytes that
 * do not yet form a line in pending_ for the next read. HostProcess has no channel to its child
 * and learns that it serves from the appearance of a status file. Both destructors wait for a
 * child not yet waited for, so no zombie stays behind.
 */
#include "mcp/server_process.h"

#include "util/atomic_file.h"
#include "util/c_string_array.h"
#include "util/file_descriptor.h"
#include "util/json_reader.h"
#include "util/json_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace tonwick::mcp::testing {
namespace {

std::string pipe_name(int fd) {
  struct stat info {};
  ::fstat(fd, &info);
  // The form in which Linux shows a pipe under /proc/<pid>/fd. Both ends share one inode, so the
  // name taken from one end also identifies the other: inode 4711 gives "pipe:[4711]".
  return "pipe:[" + std::to_string(info.st_ino) + "]";
}

// Starts `program` without arguments with exactly `environment`.
pid_t spawn_with_environment(const std::filesystem::path& program, const std::vector<std::string>& environment,
                             const posix_spawn_file_actions_t* actions) {
  std::string path = program.string();
  char* argv[] = {path.data(), nullptr};
  auto envp = c_string_array(environment);
  pid_t pid = -1;
  // posix_spawn returns the error number itself instead of setting errno, so anything but 0 is a
  // failure.
  if (posix_spawn(&pid, path.c_str(), actions, nullptr, argv, envp.data()) != 0) std::abort();
  return pid;
}

}  // namespace

ServerProcess::ServerProcess(const std::filesystem::path& program, const std::filesystem::path& local_app_data)
    : ServerProcess(program, std::vector<std::string>{"LOCALAPPDATA=" + local_app_data.string(), "DISPLAY=:0"}) {}

ServerProcess::ServerProcess(const std::filesystem::path& program, const std::vector<std::string>& environment) {
  int input[2];
  int output[2];
  // The copies made by dup2 lose close-on-exec, so the child keeps just its standard input and
  // output of these pipes. If it inherited input[1], it would hold its own input open and never
  // see the end of it.
  if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) std::abort();
  // The child's ends are closed here after the spawn. With output[1] still open on our side,
  // reading from_server_ would not report the end when the server exits.
  to_server_ = input[1];
  from_server_ = output[0];
  input_pipe_ = pipe_name(input[0]);
  output_pipe_ = pipe_name(output[0]);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  pid_ = spawn_with_environment(program, environment, &actions);
  posix_spawn_file_actions_destroy(&actions);
  ::close(input[0]);
  ::close(output[1]);
}

ServerProcess::~ServerProcess() {
  // Ends the server's input before waiting for it; the other way round, both sides could wait for
  // each other.
  close_input();
  if (pid_ > 0) wait_for_exit();
  ::close(from_server_);
}

bool ServerProcess::send(const Json& message) {
  return to_server_ >= 0 && write_all(to_server_, to_compact_json(message) + "\n");
}

std::optional<Json> ServerProcess::answer(const Json& id) {
  // Each call of next_message() starts its own 30 seconds, so the limit applies to the gap between
  // messages and not to the whole search.
  while (auto message = next_message()) {
    if (message->contains("id") && (*message)["id"] == id) return message;
  }
  return std::nullopt;
}

std::optional<Json> ServerProcess::next_message() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (true) {
    // One read may bring several messages or part of one. Lines that are not JSON are dropped, and
    // an unfinished tail stays until its line feed arrives.
    for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
      auto message = parse_json(std::string_view(pending_).substr(0, end));
      pending_.erase(0, end + 1);
      if (message) return std::move(*message);
    }
    // Looked at after the buffered lines, so a message already received is returned even when the
    // time is up.
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    pollfd ready{from_server_, POLLIN, 0};
    // Waits in steps of 100 ms so that the deadline is looked at again; a timeout (0) and an
    // interrupted poll (-1) both go round once more.
    if (::poll(&ready, 1, 100) <= 0) continue;
    char buffer[65536];
    const ssize_t got = ::read(from_server_, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    pending_.append(buffer, static_cast<std::size_t>(got));
  }
}

std::optional<Json> ServerProcess::request(const Json& id, std::string_view method, const Json& params) {
  if (!send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}})) return std::nullopt;
  return answer(id);
}

void ServerProcess::close_input() {
  if (to_server_ >= 0) ::close(to_server_);
  to_server_ = -1;
}

int ServerProcess::wait_for_exit() {
  int status = 0;
  ::waitpid(pid_, &status, 0);
  // Once waited for, the number may be given to another process; -1 also tells the destructor that
  // nothing is left to wait for.
  pid_ = -1;
  return status;
}

HostProcess::HostProcess(const std::filesystem::path& program, const std::filesystem::path& local_app_data)
    : status_(local_app_data / "Tonwick" / "MCPBridge" / "status.json") {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_ = spawn_with_environment(program, {"LOCALAPPDATA=" + local_app_data.string()}, &actions);
  posix_spawn_file_actions_destroy(&actions);
}

HostProcess::~HostProcess() {
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

bool HostProcess::wait_until_serving() const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Only the file's presence counts, so the folder must not hold one from an earlier host.
  while (!std::filesystem::exists(status_)) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

void write_library_with_mcp_access(const std::filesystem::path& local_app_data) {
  const auto library = local_app_data / "Tonwick" / "library.json";
  std::filesystem::create_directories(library.parent_path());
  const Json permissions{{"enabled", true}, {"library", true}, {"taxonomy_manage", true}, {"taxonomy_read", true},
                         {"transcript", true}};
  if (!write_file_atomic(library, to_compact_json(Json{{"schema", 1}, {"permissions", permissions}}))) std::abort();
}

}  // namespace tonwick::mcp::testing
