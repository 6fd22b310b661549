#pragma once

#include "mcp/cancel_flag.h"
#include "mcp/request_id.h"
#include "util/json.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace tonwick::mcp {

// Where the server's messages go: standard output in the program, a collector in tests.
class LineSink {
 public:
  virtual ~LineSink() = default;
  // One whole line including its "\n"; false when it could not be written.
  virtual bool write_line(std::string_view line) = 0;
};

// Writes to a file descriptor; a failed write is reported, not retried.
class FdLineSink final : public LineSink {
 public:
  explicit FdLineSink(int fd) : fd_(fd) {}
  bool write_line(std::string_view line) override;

 private:
  int fd_;
};

// The one output of the server, shared by every thread. Each message is one
// compact JSON line written whole under the lock, so lines never interleave.
class SharedStdout {
 public:
  explicit SharedStdout(LineSink& sink) : sink_(sink) {}
  SharedStdout(const SharedStdout&) = delete;
  SharedStdout& operator=(const SharedStdout&) = delete;

  // Writes the compact JSON text `message` as one line; a message that cannot
  // be written is lost.
  void write_message(std::string message);
  // The same unless `cancel` is set by the time the write begins.
  void write_message_unless(std::string message, const CancelFlag& cancel);

  // From now on every message is dropped: once the input has ended, calls
  // that are still running get no answer.
  void close();

 private:
  std::mutex mutex_;
  LineSink& sink_;
  bool closed_ = false;
};

// {"id": id, "jsonrpc": "2.0", "result": result} as compact JSON text.
std::string result_response(const RequestId& id, const Json& result);

// {"error": {"code": code, "message": message}, "id": id, "jsonrpc": "2.0"} as compact JSON text.
std::string error_response(const RequestId& id, std::int64_t code, std::string_view message);

}  // namespace tonwick::mcp
