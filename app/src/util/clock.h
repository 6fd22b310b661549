#pragma once

#include <chrono>
#include <cstdint>

namespace tonwick {

// Whole milliseconds from 1970-01-01 00:00:00 UTC to `instant`; 0 for an instant before that.
std::int64_t millis_since_epoch(std::chrono::system_clock::time_point instant);

// The wall clock now, as millis_since_epoch.
std::int64_t now_ms();

// The wall clock behind time stamps, replaceable in tests.
class WallClock {
 public:
  virtual ~WallClock() = default;
  // Whole milliseconds since 1970 as millis_since_epoch counts them.
  virtual std::int64_t now_ms() const = 0;
};

// The system clock; lives for the whole program.
const WallClock& system_wall_clock();

// The monotonic clock behind elapsed times, replaceable in tests.
class MonotonicClock {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~MonotonicClock() = default;
  virtual TimePoint now() const = 0;
};

// The process's steady clock; lives for the whole program.
const MonotonicClock& system_monotonic_clock();

}  // namespace tonwick
