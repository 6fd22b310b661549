#pragma once

// The file bridge between Tonwick and twk-mcp: the folder "MCPBridge" in the data
// folder holds "status.json" (the application's heartbeat), one
// "<exchange id>.request.json" per tool call that the server hands over, and the
// application's "<exchange id>.response.json" for each. Every file is compact
// JSON with sorted members, written atomically; the folder is private to the user
// (0700, files 0600).

#include "util/file_descriptor.h"
#include "util/json.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace tonwick {

inline constexpr std::string_view kBridgeFolderName = "MCPBridge";
inline constexpr std::string_view kStatusFileName = "status.json";
inline constexpr std::string_view kRequestSuffix = ".request.json";
inline constexpr std::string_view kResponseSuffix = ".response.json";
// What a request file becomes when the application ran its tool but could not
// write the answer: "<exchange id>.unanswered.json", holding
// {"error": "answer_not_written: ..."} with the system's reason, or
// kBareUnansweredMark when there was no room for the reason.
inline constexpr std::string_view kUnansweredSuffix = ".unanswered.json";

// A status this old or younger means the application runs.
inline constexpr std::int64_t kStatusFreshMs = 3000;
// A request expires this long after it was written.
inline constexpr std::int64_t kRequestLifetimeMs = 15000;
// The server looks for the answer this often, and gives up after kAnswerTimeout.
inline constexpr std::chrono::milliseconds kAnswerPollInterval{30};
inline constexpr std::chrono::milliseconds kAnswerTimeout{16000};

// Size limits of what either side reads. The largest answers that the tools give
// (a session with its 20 latest notes, a chunk of audio, a page of recordings)
// take at most a few megabytes.
inline constexpr std::size_t kMaxStatusBytes = 65'536;
inline constexpr std::size_t kMaxRequestBytes = 1'048'576;
inline constexpr std::size_t kMaxAnswerBytes = 8'388'608;
inline constexpr std::size_t kMaxUnansweredMarkBytes = 65'536;

// Error texts of the exchange.
inline constexpr std::string_view kAppUnavailable = "app_unavailable";
inline constexpr std::string_view kMcpDisabled = "mcp_disabled";
inline constexpr std::string_view kCancelled = "cancelled";
inline constexpr std::string_view kRequestTimeout = "request_timeout_check_app_before_retrying_write";
inline constexpr std::string_view kExpiredRequest = "expired_request";
inline constexpr std::string_view kAnswerNotWritten = "answer_not_written";
// What the client is told when the tool may have run but its answer is lost.
inline constexpr std::string_view kAnswerNotWrittenDetail =
    "the call may have been carried out, but the application could not write its answer";

// The data folder joined with "MCPBridge".
std::filesystem::path bridge_dir(const std::filesystem::path& data_dir);

// "status.json": the application's MCP access switch, its instance token and the time of writing.
struct BridgeStatus {
  bool enabled = false;
  std::string token;
  std::int64_t updated_at = 0;
};
Json bridge_status_json(const BridgeStatus& status);
// Writes "status.json" in the bridge folder open as `folder_fd` as write_json_atomic does, but without flushing it to
// disk: a heartbeat is worthless after a power loss. The system's error text on failure.
std::expected<void, std::string> write_bridge_status(int folder_fd, const BridgeStatus& status);

// A request file: one tool call of the server, valid until "expires_at".
struct BridgeRequest {
  Json arguments;
  std::int64_t expires_at = 0;
  std::string name;
  Json token;  // copied from "status.json" as it was; null when it had none
};
Json bridge_request_json(const BridgeRequest& request);

// An answer file: {"result": value} or {"error": text}.
using BridgeResponse = std::expected<Json, std::string>;
Json bridge_response_json(const BridgeResponse& response);
// What an answer file says: a string "error" wins, else "result", else null.
BridgeResponse bridge_response_from(const Json& answer);

// The time stamp that milliseconds since 1970 give in these files: never negative.
std::int64_t bridge_time(std::int64_t now_ms);

// True for a name that ends in ".request.json" (".request.json" itself included).
bool is_request_file_name(std::string_view name);
// The request file's name with every ".request.json" replaced by ".response.json".
std::string response_file_name_for(std::string_view request_name);
// The request file's name with every ".request.json" replaced by ".unanswered.json".
std::string unanswered_file_name_for(std::string_view request_name);
// The error of a call whose answer was not written, with the system's reason when known.
std::string answer_not_written_error(std::string_view reason);

// The text of the unanswered mark of a call, with the reason its answer was not written.
std::string unanswered_mark(std::string_view reason);
// The mark without the reason: shorter than any request that the application
// serves (those carry a token and "expires_at"), so it fits in the request's own bytes.
inline constexpr std::string_view kBareUnansweredMark = R"({"error":"answer_not_written"})";
// The error to answer for the text of an unanswered mark; nothing when the text
// is no mark that the application writes.
std::optional<std::string> unanswered_mark_error(std::string_view mark);

// Writes `value` as compact sorted JSON to `name` in the bridge folder open as
// `folder_fd`, through a temporary file in that folder, readable and writable by
// the owner only; the system's error text on failure.
std::expected<void, std::string> write_json_atomic(int folder_fd, std::string_view name, const Json& value);
// The same for a value already written as compact sorted JSON.
std::expected<void, std::string> write_bridge_file(int folder_fd, std::string_view name, std::string_view bytes);

// Why a bridge file was not read.
enum class BridgeFileError {
  unreadable,   // missing, or the system refused it
  not_regular,  // a link, folder, pipe or device
  foreign,      // owned by another user: not written by this user's programs
  too_large,    // more than the limit
};

// A regular file of this user in the bridge folder, open for reading.
class BridgeFile {
 public:
  // Opens `name` in the folder `folder_fd` (AT_FDCWD: the working folder) without
  // following a link and without waiting for the writer of a pipe.
  static std::expected<BridgeFile, BridgeFileError> open(int folder_fd, const std::filesystem::path& name);

  // The size when it was opened.
  std::size_t size() const { return size_; }
  // The whole file, reading no more than `max_bytes` + 1 bytes.
  std::expected<std::string, BridgeFileError> read(std::size_t max_bytes);
  // The whole file handed to `take` in pieces of at most `piece_bytes`, none of
  // them kept, reading no more than `max_bytes` + 1 bytes; how many bytes it holds.
  std::expected<std::size_t, BridgeFileError> read_in_pieces(std::size_t max_bytes, std::size_t piece_bytes,
                                                             const std::function<void(std::string_view)>& take);

 private:
  BridgeFile(FileDescriptor file, std::size_t size) : file_(std::move(file)), size_(size) {}
  // Up to `bytes` from `offset` into `into`: how many, 0 at the end.
  std::expected<std::size_t, BridgeFileError> read_at(std::size_t offset, char* into, std::size_t bytes);

  FileDescriptor file_;
  std::size_t size_;
};

// Opens and reads the bridge file `name` as BridgeFile does, when it holds no more than `max_bytes`.
std::expected<std::string, BridgeFileError> read_bridge_file(int folder_fd, const std::filesystem::path& name,
                                                             std::size_t max_bytes);

}  // namespace tonwick
