#pragma once

#include <chrono>
#include <stop_token>

namespace tonwick {

// Waits `interval`, returning early when a stop is requested; true when the
// caller was asked to stop.
bool wait_unless_stopped(std::stop_token stop, std::chrono::nanoseconds interval);

}  // namespace tonwick
