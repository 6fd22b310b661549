#include "util/clock.h"

namespace tonwick {

std::int64_t millis_since_epoch(std::chrono::system_clock::time_point instant) {
  const auto since = instant.time_since_epoch();
  if (since < std::chrono::system_clock::duration::zero()) return 0;
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

std::int64_t now_ms() { return millis_since_epoch(std::chrono::system_clock::now()); }

}  // namespace tonwick
