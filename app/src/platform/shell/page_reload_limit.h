#pragma once

// How often a window loads its page again after losing it (the page's web
// process ended: it crashed, or was killed). A page that fails again at once
// must not keep the window reloading: at most kReloads loads within any
// kPeriod; past that the window is left as it is.
//
// Pure logic over an injectable clock.

#include "util/clock.h"

#include <chrono>
#include <cstddef>
#include <deque>

namespace tonwick {

class PageReloadLimit {
 public:
  static constexpr std::size_t kReloads = 3;
  static constexpr std::chrono::seconds kPeriod{60};

  // `clock` must outlive the limit.
  explicit PageReloadLimit(const MonotonicClock& clock) : clock_(clock) {}

  // Whether the page may be loaded again now; a reload it allows counts from now.
  bool allow();

 private:
  const MonotonicClock& clock_;
  std::deque<MonotonicClock::TimePoint> reloads_;  // within the last kPeriod, oldest first
};

}  // namespace tonwick
