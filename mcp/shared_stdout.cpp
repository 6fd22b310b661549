#include "mcp/shared_stdout.h"

#include "util/file_descriptor.h"
#include "util/json_writer.h"

#include <string>
#include <utility>

namespace tonwick::mcp {

bool FdLineSink::write_line(std::string_view line) { return write_all(fd_, line); }

void SharedStdout::write_message(const Json& message) {
  std::string line = to_compact_json(message);
  line.push_back('\n');
  std::lock_guard lock(mutex_);
  if (!closed_) sink_.write_line(line);
}

void SharedStdout::close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
}

Json result_response(const Json& id, Json result) {
  Json message = Json::object();
  message["id"] = id;
  message["jsonrpc"] = "2.0";
  message["result"] = std::move(result);
  return message;
}

Json error_response(const Json& id, std::int64_t code, std::string_view message) {
  Json error = Json::object();
  error["code"] = code;
  error["message"] = message;
  Json response = Json::object();
  response["error"] = std::move(error);
  response["id"] = id;
  response["jsonrpc"] = "2.0";
  return response;
}

}  // namespace tonwick::mcp
