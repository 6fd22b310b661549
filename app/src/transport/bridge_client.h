#pragma once

// The server's side of the file bridge: is the application running, and one
// tool call handed to it and waited for.

#include "transport/answer_memory.h"
#include "transport/bridge_folder.h"
#include "util/clock.h"
#include "util/json.h"

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

namespace tonwick {

// What an exchange works with: the wall clock stamps and ages files, the
// monotonic clock measures the wait for the answer, and the answer is taken
// within the process's share of memory for answers. With a hold, the request
// keeps that part of the share after the exchange, for as long as it holds the
// answer; without one it goes back when the exchange ends.
struct BridgeExchangeOptions {
  const WallClock* wall = &system_wall_clock();
  const MonotonicClock* monotonic = &system_monotonic_clock();
  AnswerMemory* answer_memory = &process_answer_memory();
  AnswerHold* hold = nullptr;
};

// Error texts of the exchange beyond the protocol's own (bridge_protocol.h).
inline constexpr std::string_view kRequestTooLarge = "request_too_large";
inline constexpr std::string_view kRequestLost = "request_lost";
inline constexpr std::string_view kAnswerTooLarge = "answer_too_large";

// The whole "status.json" of the bridge folder when this user wrote it and its
// stamp lies at most 3000 ms from the clock, before or after it;
// "app_unavailable" otherwise.
std::expected<Json, std::string> read_bridge_status(BridgeFolder& folder, const WallClock& clock = system_wall_clock());

// Hands one tool call to the running application and waits for its answer: the
// tool's result, or its error text, or one of the exchange's own errors:
// - "app_unavailable", "mcp_disabled" before anything is written;
// - "request_too_large: ..." before anything is written, for a request file
//   larger than the application reads;
// - the system's text when the request cannot be written;
// - "cancelled" when `cancel` is requested;
// - "request_lost: ..." as soon as the request has gone without an answer (the
//   application restarted and swept it away): nothing was carried out;
// - "answer_not_written: ..." when the application ran the tool but could not
//   write its answer (a full disk): the call may have been carried out;
// - "request_timeout_check_app_before_retrying_write" after 16 s without an answer;
// - the JSON reader's text for an answer that is not JSON, "answer_too_large: ..."
//   for one larger than twk-mcp reads; both files then stay for the application.
// An answer that is there waits for its turn at the answer memory (answers are
// taken in the order they are found, each with its whole cost at once) and does
// not time out meanwhile; `cancel` ends that wait at once. Answer files of other
// users are not read. Without such a wait, blocks for at most a little over 16 s.
std::expected<Json, std::string> bridge_request(BridgeFolder& folder, std::string_view name, const Json& arguments,
                                                std::stop_token cancel, const BridgeExchangeOptions& options = {});

// The same through a bridge folder opened for this one call.
std::expected<Json, std::string> read_bridge_status(const std::filesystem::path& data_dir,
                                                    const WallClock& clock = system_wall_clock());
std::expected<Json, std::string> bridge_request(const std::filesystem::path& data_dir, std::string_view name,
                                                const Json& arguments, std::stop_token cancel,
                                                const BridgeExchangeOptions& options = {});

}  // namespace tonwick
