/*
 * Turns system clock instants into milliseconds since 1970 and supplies the shared clock objects
 * behind the two clock interfaces.
 */
#include "util/clock.h"

namespace tonwick {

std::int64_t millis_since_epoch(std::chrono::system_clock::time_point instant) {
  const auto since = instant.time_since_epoch();
  if (since < std::chrono::system_clock::duration::zero()) return 0;
  // The cast drops the fraction: 1,999,999 ns gives 1.
  return std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
}

std::int64_t now_ms() { return millis_since_epoch(std::chrono::system_clock::now()); }

namespace {

class SteadyClock final : public MonotonicClock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
};

class SystemClock final : public WallClock {
 public:
  // The qualified name is needed: plain now_ms() would find this member and call itself without
  // end.
  std::int64_t now_ms() const override { return tonwick::now_ms(); }
};

}  // namespace

const WallClock& system_wall_clock() {
  static const SystemClock clock;
  return clock;
}

const MonotonicClock& system_monotonic_clock() {
  static const SteadyClock clock;
  return clock;
}

}  // namespace tonwick
