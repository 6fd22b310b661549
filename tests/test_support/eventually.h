#pragma once

#include <chrono>
#include <thread>

namespace tonwick {

// Waits until `condition` holds, looking again every millisecond; false when
// it still does not hold after `timeout`. For state that offers nothing to
// wait on (the engine's public reads), never as a stand-in for a sleep.
template <typename Condition>
bool eventually(Condition&& condition, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace tonwick
