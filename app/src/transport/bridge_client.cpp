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

namespace tonwick {
namespace {

namespace fs = std::filesystem;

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

// False only when the entry is known to be gone.
bool entry_exists(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

// How an exchange ends: with the application's answer, or with an error that
// leaves both files in the folder (an answer that cannot be taken).
using ExchangeEnd = std::expected<BridgeResponse, std::string>;

enum class NoAnswerYet {
  absent,              // no answer file that this user wrote
  waiting_for_memory,  // there, but the process's answers take all the memory they may
};

// One look at the answer file.
std::expected<ExchangeEnd, NoAnswerYet> look_for_answer(const fs::path& answer_path, AnswerMemory& memory) {
  auto file = BridgeFile::open(AT_FDCWD, answer_path);
  if (!file) return std::unexpected(NoAnswerYet::absent);
  const std::size_t limit = std::min(kMaxAnswerBytes, memory.capacity());
  if (file->size() > limit) return ExchangeEnd(answer_too_large(file->size(), limit));
  const auto lease = memory.try_take(file->size());
  if (!lease) return std::unexpected(NoAnswerYet::waiting_for_memory);
  // The name is replaced, never written into, so the size seen is the size there is.
  auto bytes = file->read(file->size());
  if (!bytes) return std::unexpected(NoAnswerYet::absent);
  auto answer = parse_json(*bytes);
  if (!answer) return ExchangeEnd(std::unexpected(std::move(answer.error())));
  return bridge_response_from(*answer);
}

// Waits for the answer file until it is there, the request has gone without
// one, the wait is cancelled or it has lasted more than kAnswerTimeout.
ExchangeEnd wait_for_answer(const fs::path& request_path, const fs::path& answer_path, std::stop_token cancel,
                            const BridgeExchangeOptions& options) {
  const MonotonicClock::TimePoint started = options.monotonic->now();
  while (true) {
    if (cancel.stop_requested()) return BridgeResponse(failure(kCancelled));
    auto looked = look_for_answer(answer_path, *options.answer_memory);
    if (looked) return std::move(*looked);
    if (looked.error() == NoAnswerYet::absent && !entry_exists(request_path)) {
      // The application writes the answer before it deletes the request: if
      // there is to be an answer, it is there now.
      looked = look_for_answer(answer_path, *options.answer_memory);
      if (looked) return std::move(*looked);
      if (looked.error() == NoAnswerYet::absent) {
        return BridgeResponse(
            failure(kRequestLost, "the application removed the request without answering it, as when it restarts"));
      }
    }
    if (options.monotonic->now() - started > kAnswerTimeout) return BridgeResponse(failure(kRequestTimeout));
    wait_unless_stopped(cancel, kAnswerPollInterval);
  }
}

}  // namespace

std::expected<Json, std::string> read_bridge_status(const fs::path& data_dir, const WallClock& clock) {
  auto bytes = read_bridge_file(AT_FDCWD, bridge_dir(data_dir) / kStatusFileName, kMaxStatusBytes);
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

std::expected<Json, std::string> bridge_request(const fs::path& data_dir, std::string_view name,
                                                const Json& arguments, std::stop_token cancel,
                                                const BridgeExchangeOptions& options) {
  auto status = read_bridge_status(data_dir, *options.wall);
  if (!status) return status;
  if (!member_is_true(*status, "enabled")) return failure(kMcpDisabled);

  const fs::path folder = bridge_dir(data_dir);
  const std::string exchange_id = new_id();
  fs::path request_path = folder / exchange_id;
  request_path += kRequestSuffix;
  fs::path answer_path = folder / exchange_id;
  answer_path += kResponseSuffix;

  const BridgeRequest request{.arguments = arguments,
                              .expires_at = bridge_time(options.wall->now_ms()) + kRequestLifetimeMs,
                              .name = std::string(name),
                              .token = member_or_null(*status, "token")};
  // The application deletes a larger request file unread; say so now rather than after 16 s.
  const std::string request_bytes = to_compact_json(bridge_request_json(request));
  if (request_bytes.size() > kMaxRequestBytes) return request_too_large(request_bytes.size());
  if (auto written = write_bridge_file(request_path, request_bytes); !written) {
    return std::unexpected(std::move(written.error()));
  }

  auto answer = wait_for_answer(request_path, answer_path, cancel, options);
  // An answer that cannot be taken leaves both files for the application to remove.
  if (!answer) return std::unexpected(std::move(answer.error()));
  ::unlink(request_path.c_str());
  ::unlink(answer_path.c_str());
  return std::move(*answer);
}

}  // namespace tonwick
