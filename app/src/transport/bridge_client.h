#pragma once

// The server's side of the file bridge: is the application running, and one
// tool call handed to it and waited for.

#include "util/clock.h"
#include "util/json.h"

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

namespace tonwick {

// The clocks of an exchange: the wall clock stamps and ages files, the
// monotonic clock measures the wait for the answer.
struct BridgeClocks {
  const WallClock* wall = &system_wall_clock();
  const MonotonicClock* monotonic = &system_monotonic_clock();
};

// The whole "status.json" of the bridge folder in `data_dir` when its stamp lies at
// most 3000 ms from the clock, before or after it; "app_unavailable" otherwise.
std::expected<Json, std::string> read_bridge_status(const std::filesystem::path& data_dir,
                                                    const WallClock& clock = system_wall_clock());

// Hands one tool call to the running application and waits for its answer: the
// tool's result, or its error text, or one of the exchange's own errors
// ("app_unavailable", "mcp_disabled", "cancelled" when `cancel` is requested,
// "request_timeout_check_app_before_retrying_write" after 16 s, the JSON
// reader's text for an answer that is not JSON, the system's text when the
// request cannot be written). Blocks for at most a little over 16 s.
std::expected<Json, std::string> bridge_request(const std::filesystem::path& data_dir, std::string_view name,
                                                const Json& arguments, std::stop_token cancel,
                                                const BridgeClocks& clocks = {});

}  // namespace tonwick
