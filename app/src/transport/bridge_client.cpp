#include "transport/bridge_client.h"

#include "transport/bridge_protocol.h"
#include "util/json_reader.h"
#include "util/json_writer.h"
#include "util/stop_wait.h"
#include "util/uuid.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

using OpenFolder = std::shared_ptr<const FolderHandle>;

// Every answer that twk-mcp reads fits in the share of the process.
static_assert(kAnswerMemoryBytes >= kMaxAnswerBytes);

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

std::unexpected<std::string> failure(std::string_view code, std::string_view detail) {
  return std::unexpected(std::string(code).append(": ").append(detail));
}

std::unexpected<std::string> request_too_large(std::size_t size) {
  return failure(kRequestTooLarge, "the request takes " + std::to_string(size) + " bytes, more than the " +
                                       std::to_string(kMaxRequestBytes) + " that the application reads");
}

std::unexpected<std::string> answer_too_large(std::size_t size, std::size_t limit) {
  return failure(kAnswerTooLarge, "the answer file has " + std::to_string(size) + " bytes, more than the " +
                                      std::to_string(limit) + " that twk-mcp reads");
}

std::unexpected<std::string> answer_too_large_in_memory(std::size_t size, std::size_t cost, std::size_t limit) {
  return failure(kAnswerTooLarge, "the answer file's " + std::to_string(size) + " bytes would take " +
                                      std::to_string(cost) + " bytes of memory, more than the " +
                                      std::to_string(limit) + " that twk-mcp gives answers");
}

// The status in `folder` when it is fresh.
std::expected<Json, std::string> fresh_status_in(const FolderHandle& folder, const WallClock& clock) {
  auto bytes = read_bridge_file(folder.fd(), std::string(kStatusFileName), kMaxStatusBytes);
  if (!bytes) return failure(kAppUnavailable);
  auto status = parse_json(*bytes);
  if (!status) return failure(kAppUnavailable);

  const Json* stamp = find_member(*status, "updated_at");
  const std::uint64_t updated_at = stamp ? as_non_negative_integer(*stamp).value_or(0) : 0;
  const auto now = static_cast<std::uint64_t>(bridge_time(clock.now_ms()));
  // A stamp far ahead of the clock is as stale as an old one: no running program
  // wrote it, and trusting it would keep launch_app from starting the program.
  const std::uint64_t distance = now > updated_at ? now - updated_at : updated_at - now;
  if (distance > static_cast<std::uint64_t>(kStatusFreshMs)) return failure(kAppUnavailable);
  return std::move(*status);
}

// A running application: its fresh status and the bridge folder it was read in.
struct RunningApplication {
  Json status;
  OpenFolder folder;
};

// The folder open now when an application runs there; else the folder as its
// path leads now, where an application that started since then serves.
std::expected<RunningApplication, std::string> running_application(BridgeFolder& folder, const WallClock& clock) {
  const auto open = folder.current();
  if (!open) return failure(kAppUnavailable);
  if (auto status = fresh_status_in(**open, clock)) return RunningApplication{std::move(*status), *open};
  const auto again = folder.reopen(*open);
  if (!again || *again == *open) return failure(kAppUnavailable);
  auto status = fresh_status_in(**again, clock);
  if (!status) return std::unexpected(status.error());
  return RunningApplication{std::move(*status), *again};
}

// The names of one exchange's files in the bridge folder.
struct ExchangeFiles {
  explicit ExchangeFiles(std::string_view id)
      : request(std::string(id).append(kRequestSuffix)),
        answer(std::string(id).append(kResponseSuffix)),
        unanswered(std::string(id).append(kUnansweredSuffix)) {}

  std::string request;
  std::string answer;
  std::string unanswered;
};

// False only when the entry is known to be gone.
bool entry_exists(const FolderHandle& folder, const std::string& name) {
  struct stat info {};
  return ::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// The application's answer, with the part of the answer memory that it takes.
struct TakenAnswer {
  BridgeResponse response;
  std::optional<AnswerMemory::Lease> memory;
};

// How an exchange ends: with an answer, or with an error that leaves both files
// in the folder (an answer that cannot be taken).
using ExchangeEnd = std::expected<TakenAnswer, std::string>;

ExchangeEnd ended_with(std::string_view error) { return TakenAnswer{failure(error), std::nullopt}; }

// An answer text longer than this is measured in pieces of this size.
constexpr std::size_t kMeasurePieceBytes = 65'536;

// What an answer file's text takes in memory, and the text itself when it fits
// in one piece: kept while the answer waits for its turn, it takes no more than
// the piece it would be measured in. A longer text is measured a piece at a time
// and read only once its turn has come, so that it holds nothing while it waits.
struct MeasuredAnswer {
  std::size_t cost = 0;
  std::optional<std::string> text;
};

std::expected<MeasuredAnswer, BridgeFileError> measure_answer(BridgeFile& file) {
  if (file.size() <= kMeasurePieceBytes) {
    auto text = file.read(file.size());
    if (!text) return std::unexpected(text.error());
    const std::size_t cost = answer_memory_cost(*text);
    return MeasuredAnswer{cost, std::move(*text)};
  }
  JsonBoundsScanner scanner;
  const auto bytes =
      file.read_in_pieces(file.size(), kMeasurePieceBytes, [&](std::string_view piece) { scanner.scan(piece); });
  if (!bytes) return std::unexpected(bytes.error());
  return MeasuredAnswer{answer_memory_cost(*bytes, scanner.bounds()), std::nullopt};
}

// The measured answer's text, read now when it was not kept; nothing when the
// file no longer holds the text measured. The name is replaced, never written
// into, so only a file written into meanwhile differs; it is looked at again.
std::optional<std::string> answer_text(BridgeFile& file, MeasuredAnswer measured) {
  if (measured.text) return std::move(measured.text);
  auto text = file.read(file.size());
  if (!text || answer_memory_cost(*text) > measured.cost) return std::nullopt;
  return std::move(*text);
}

// One look at the answer file: nothing while there is no answer file that this
// user wrote. An answer that is there waits for its turn at the answer memory,
// for as long as it takes, unless `cancel` ends the wait.
std::optional<ExchangeEnd> look_for_answer(const FolderHandle& folder, const ExchangeFiles& files,
                                           AnswerMemory& memory, std::stop_token cancel) {
  auto file = BridgeFile::open(folder.fd(), files.answer);
  if (!file) return std::nullopt;
  const std::size_t limit = std::min(kMaxAnswerBytes, memory.capacity());
  if (file->size() > limit) return ExchangeEnd(answer_too_large(file->size(), limit));
  auto measured = measure_answer(*file);
  if (!measured) return std::nullopt;
  const std::size_t cost = measured->cost;
  if (cost > memory.capacity()) return ExchangeEnd(answer_too_large_in_memory(file->size(), cost, memory.capacity()));
  auto lease = memory.take(cost, cancel);
  if (!lease) return ended_with(kCancelled);
  const auto text = answer_text(*file, std::move(*measured));
  if (!text) return std::nullopt;
  auto answer = parse_json(*text);
  if (!answer) return ExchangeEnd(std::unexpected(std::move(answer.error())));
  return TakenAnswer{bridge_response_from(*answer), std::move(lease)};
}

// The request has gone without an answer: the application turned it into the
// mark of a call it ran but could not answer, or swept it away unread. The mark
// is read as answers are (a regular file of this user, bounded), and counts only
// when it says what the application writes there.
TakenAnswer request_gone(const FolderHandle& folder, const ExchangeFiles& files) {
  const auto mark = read_bridge_file(folder.fd(), files.unanswered, kMaxUnansweredMarkBytes);
  if (auto error = mark ? unanswered_mark_error(*mark) : std::nullopt) return {failure(*error), std::nullopt};
  return {failure(kRequestLost, "the application removed the request without answering it, as when it restarts"),
          std::nullopt};
}

// Waits for the answer file until it is there, the request has gone without
// one, the wait is cancelled or it has lasted more than kAnswerTimeout without
// an answer in the folder.
ExchangeEnd wait_for_answer(const FolderHandle& folder, const ExchangeFiles& files, std::stop_token cancel,
                            const BridgeExchangeOptions& options) {
  const MonotonicClock::TimePoint started = options.monotonic->now();
  while (true) {
    if (cancel.stop_requested()) return ended_with(kCancelled);
    if (auto answer = look_for_answer(folder, files, *options.answer_memory, cancel)) return std::move(*answer);
    if (!entry_exists(folder, files.request)) {
      // The application writes the answer, or marks the request, before it
      // deletes the request: if there is to be an answer, it is there now.
      if (auto answer = look_for_answer(folder, files, *options.answer_memory, cancel)) return std::move(*answer);
      return request_gone(folder, files);
    }
    if (options.monotonic->now() - started > kAnswerTimeout) return ended_with(kRequestTimeout);
    wait_unless_stopped(cancel, kAnswerPollInterval);
  }
}

}  // namespace

std::expected<Json, std::string> read_bridge_status(BridgeFolder& folder, const WallClock& clock) {
  auto running = running_application(folder, clock);
  if (!running) return std::unexpected(std::move(running.error()));
  return std::move(running->status);
}

std::expected<Json, std::string> bridge_request(BridgeFolder& bridge, std::string_view name, const Json& arguments,
                                                std::stop_token cancel, const BridgeExchangeOptions& options) {
  // The answer the request took before is no longer held when it asks again.
  if (options.hold != nullptr) options.hold->release();
  auto running = running_application(bridge, *options.wall);
  if (!running) return std::unexpected(std::move(running.error()));
  if (!member_is_true(running->status, "enabled")) return failure(kMcpDisabled);
  const FolderHandle& folder = *running->folder;

  const ExchangeFiles files(new_id());
  const BridgeRequest request{.arguments = arguments,
                              .expires_at = bridge_time(options.wall->now_ms()) + kRequestLifetimeMs,
                              .name = std::string(name),
                              .token = member_or_null(running->status, "token")};
  // The application deletes a larger request file unread; say so now rather than after 16 s.
  const std::string request_bytes = to_compact_json(bridge_request_json(request));
  if (request_bytes.size() > kMaxRequestBytes) return request_too_large(request_bytes.size());
  if (auto written = write_bridge_file(folder.fd(), files.request, request_bytes); !written) {
    return std::unexpected(std::move(written.error()));
  }

  auto answer = wait_for_answer(folder, files, cancel, options);
  // An answer that cannot be taken leaves both files for the application to remove.
  if (!answer) return std::unexpected(std::move(answer.error()));
  for (const std::string* file : {&files.request, &files.answer, &files.unanswered}) {
    ::unlinkat(folder.fd(), file->c_str(), 0);
  }
  if (options.hold != nullptr && answer->memory) options.hold->keep(std::move(*answer->memory));
  return std::move(answer->response);
}

std::expected<Json, std::string> read_bridge_status(const fs::path& data_dir, const WallClock& clock) {
  BridgeFolder folder(data_dir);
  return read_bridge_status(folder, clock);
}

std::expected<Json, std::string> bridge_request(const fs::path& data_dir, std::string_view name,
                                                const Json& arguments, std::stop_token cancel,
                                                const BridgeExchangeOptions& options) {
  BridgeFolder folder(data_dir);
  return bridge_request(folder, name, arguments, cancel, options);
}

}  // namespace tonwick
