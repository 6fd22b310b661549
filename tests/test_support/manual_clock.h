#pragma once

#include "util/clock.h"

#include <atomic>
#include <chrono>

namespace tonwick {

// A clock that moves only when the test says so; threads of the code under
// test may read it while the test moves it.
class ManualClock final : public MonotonicClock {
 public:
  TimePoint now() const override { return now_.load(); }
  void advance(std::chrono::nanoseconds step) {
    TimePoint before = now_.load();
    while (!now_.compare_exchange_weak(before, before + step)) {
    }
  }

 private:
  std::atomic<TimePoint> now_{TimePoint(std::chrono::hours(1))};
};

}  // namespace tonwick
