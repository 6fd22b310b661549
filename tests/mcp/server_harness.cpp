/*
 * Runs an McpServer inside the test process, either to its end over a fixed text or on a thread of
 * its own behind a pipe. What the server writes goes into a CollectingSink, which appends under
 * its mutex and wakes the test threads waiting for an id or a number of lines. A RunningServer
 * gets its input through the pipe's write end. Closing that end is what ends the server, so it has
 * to come before the join.
 */
#include "mcp/server_harness.h"

#include "util/atomic_file.h"
#include "util/clock.h"
#include "util/file_descriptor.h"
#include "util/json_reader.h"
#include "util/json_writer.h"
#include "util/stop_wait.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

namespace tonwick::mcp::testing {
namespace {

std::pair<int, int> make_pipe() {
  int fds[2];
  // Close-on-exec keeps both ends out of programs that other tests spawn; an inherited write end
  // would hold the input open after finish() closed ours.
  if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
  return {fds[0], fds[1]};
}

}  // namespace

bool CollectingSink::write_line(std::string_view line) {
  {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  changed_.notify_all();
  return true;
}

std::vector<std::string> CollectingSink::lines() {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::string CollectingSink::text() {
  std::string all;
  // lines() hands over a copy, so the joining runs without the lock. No separator is added.
  for (const auto& line : lines()) all += line;
  return all;
}

std::optional<Json> CollectingSink::wait_for_id(const Json& id, std::chrono::milliseconds timeout) {
  std::optional<Json> found;
  // Kept across wake-ups, so each line is parsed once however often the predicate runs. The scan
  // stops at the first match.
  std::size_t seen = 0;
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] {
    for (; seen < lines_.size() && !found; ++seen) {
      auto message = parse_json(lines_[seen]);
      if (message && message->is_object() && message->contains("id") && json_strict_equal((*message)["id"], id)) {
        found = std::move(*message);
      }
    }
    return found.has_value();
  });
  return found;
}

bool CollectingSink::wait_for_lines(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return lines_.size() >= count; });
}

std::string transcript(std::string_view input, const std::filesystem::path& data_dir) {
  return serve_text(input, data_dir).output;
}

ServedText serve_text(std::string_view input, const std::filesystem::path& data_dir) {
  CollectingSink sink;
  TextByteSource source(input);
  McpServer server(ServerSettings(data_dir), sink);
  const int status = server.serve(source);
  return ServedText{sink.text(), status};
}

RunningServer::RunningServer(ServerSettings settings)
    : server_(std::move(settings), sink_) {
  std::tie(read_fd_, write_fd_) = make_pipe();
  // The pipe exists only from here on, so the source made with -1 is replaced before the thread
  // starts to read from it.
  source_ = FdByteSource(read_fd_);
  thread_ = std::thread([this] { status_ = server_.serve(source_); });
}

RunningServer::~RunningServer() {
  // The thread must have ended before the read end is closed, since it reads from that descriptor.
  finish();
  ::close(read_fd_);
}

void RunningServer::send_line(std::string_view line) {
  std::string bytes(line);
  bytes.push_back('\n');
  if (!write_all(write_fd_, bytes)) std::abort();
}

void RunningServer::send(const Json& message) { send_line(to_compact_json(message)); }

Json RunningServer::request(const Json& id, std::string_view method, const Json& params) {
  send(Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}});
  auto answer = wait_for_id(id);
  return answer ? *answer : Json("no answer");
}

int RunningServer::finish() {
  // The -1 lets finish() run again from the destructor after a test has called it, without closing
  // a number that may by then belong to another file.
  if (write_fd_ >= 0) {
    ::close(write_fd_);
    write_fd_ = -1;
  }
  if (thread_.joinable()) thread_.join();
  return status_;
}

Json tool_call(const Json& id, std::string_view name, const Json& arguments) {
  return Json{{"jsonrpc", "2.0"},
              {"id", id},
              {"method", "tools/call"},
              {"params", Json{{"name", name}, {"arguments", arguments}}}};
}

LiveStatusWithoutApp::LiveStatusWithoutApp(const std::filesystem::path& data_dir, bool enabled) {
  const auto folder = data_dir / "MCPBridge";
  std::filesystem::create_directories(folder);
  // Captures by value, because the refresher thread goes on calling it after the constructor's
  // locals are gone.
  const auto write = [folder, enabled] {
    const Json status{{"enabled", enabled}, {"token", "test-token"}, {"updated_at", now_ms()}};
    if (!write_file_atomic(folder / "status.json", to_compact_json(status))) std::abort();
  };
  write();  // fresh before the constructor returns
  // The jthread's destructor requests the stop and joins, so no write comes after the object is
  // gone.
  refresher_ = std::jthread([write](std::stop_token stop) {
    while (!wait_unless_stopped(stop, std::chrono::milliseconds(100))) write();
  });
}

}  // namespace tonwick::mcp::testing
