#include "transport/bridge_client.h"

#include "transport/bridge_protocol.h"
#include "util/json_reader.h"
#include "util/stop_wait.h"
#include "util/uuid.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

namespace tonwick {
namespace {

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// Waits for the answer file: its parsed content, or the error that ends the exchange.
std::expected<BridgeResponse, std::string> wait_for_answer(const std::filesystem::path& answer_path,
                                                           std::stop_token cancel,
                                                           const MonotonicClock& clock) {
  const MonotonicClock::TimePoint started = clock.now();
  while (true) {
    if (cancel.stop_requested()) return BridgeResponse(failure(kCancelled));
    auto bytes = read_bridge_file(AT_FDCWD, answer_path, kMaxAnswerBytes);
    if (bytes) {
      auto answer = parse_json(*bytes);
      if (!answer) return std::unexpected(std::move(answer.error()));
      return bridge_response_from(*answer);
    }
    if (clock.now() - started > kAnswerTimeout) return BridgeResponse(failure(kRequestTimeout));
    wait_unless_stopped(cancel, kAnswerPollInterval);
  }
}

}  // namespace

std::expected<Json, std::string> read_bridge_status(const std::filesystem::path& data_dir, const WallClock& clock) {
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

std::expected<Json, std::string> bridge_request(const std::filesystem::path& data_dir, std::string_view name,
                                                const Json& arguments, std::stop_token cancel,
                                                const BridgeClocks& clocks) {
  auto status = read_bridge_status(data_dir, *clocks.wall);
  if (!status) return status;
  if (!member_is_true(*status, "enabled")) return failure(kMcpDisabled);

  const std::filesystem::path folder = bridge_dir(data_dir);
  const std::string exchange_id = new_id();
  std::filesystem::path request_path = folder / exchange_id;
  request_path += kRequestSuffix;
  std::filesystem::path answer_path = folder / exchange_id;
  answer_path += kResponseSuffix;

  const BridgeRequest request{.arguments = arguments,
                              .expires_at = bridge_time(clocks.wall->now_ms()) + kRequestLifetimeMs,
                              .name = std::string(name),
                              .token = member_or_null(*status, "token")};
  if (auto written = write_json_atomic(request_path, bridge_request_json(request)); !written) {
    return std::unexpected(std::move(written.error()));
  }

  auto answer = wait_for_answer(answer_path, cancel, *clocks.monotonic);
  // An answer that is not JSON leaves both files for the application's sweep at its next start.
  if (!answer) return std::unexpected(std::move(answer.error()));
  ::unlink(request_path.c_str());
  ::unlink(answer_path.c_str());
  return std::move(*answer);
}

}  // namespace tonwick
