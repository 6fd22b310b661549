#pragma once

#include <string_view>

namespace tonwick {

// The failures of the monitors' own worker threads (not of their devices).
inline constexpr std::string_view kMonitorStreamFailed = "mic_monitor_stream_failed";
inline constexpr std::string_view kMonitorStartFailed = "mic_monitor_start_failed";

}  // namespace tonwick
