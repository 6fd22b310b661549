/*
 * Writes JSON-RPC messages to one shared output and builds the text of responses. The mutex covers
 * the closed flag together with the write, so once close() has returned, no further line is
 * written.
 */
#include "mcp/shared_stdout.h"

#include "util/file_descriptor.h"
#include "util/json_writer.h"

#include <string>
#include <utility>

namespace tonwick::mcp {

bool FdLineSink::write_line(std::string_view line) { return write_all(fd_, line); }

void SharedStdout::write_message(std::string message) {
  // The line end is added before the write, so a single sink call carries the whole line.
  message.push_back('\n');
  std::lock_guard lock(mutex_);
  if (!closed_) sink_.write_line(message);
}

void SharedStdout::write_message_unless(std::string message, const CancelFlag& cancel) {
  message.push_back('\n');
  std::lock_guard lock(mutex_);
  // The flag is read under the lock, so a cancel that arrives while this thread waits for
  // another's write still holds the message back.
  if (!closed_ && !cancel.is_set()) sink_.write_line(message);
}

void SharedStdout::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

// Members in ascending order of their names, as every object the server writes;
// the id is put in as its own text.
std::string result_response(const RequestId& id, const Json& result) {
  std::string message = R"({"id":)";
  message.append(id.text()).append(R"(,"jsonrpc":"2.0","result":)").append(to_compact_json(result));
  message.push_back('}');
  return message;
}

std::string error_response(const RequestId& id, std::int64_t code, std::string_view message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = message;
  std::string response = R"({"error":)";
  response.append(to_compact_json(error)).append(R"(,"id":)").append(id.text()).append(R"(,"jsonrpc":"2.0"})");
  return response;
}

}  // namespace tonwick::mcp
