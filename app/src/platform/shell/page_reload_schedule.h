#pragma once

// When a window loads its page again after losing it (the page's web process
// ended: it crashed, or was killed). A lost page is loaded again at once, up to
// kQuickReloads times within any kQuickPeriod. Past that, a page that keeps
// failing must not keep the window reloading, nor leave it blank for good: each
// further loss waits before its reload, kFirstPause and then twice as long as
// the pause before, up to kLongestPause. A page that lives kSettled after it
// was loaded has quick reloads again.
//
// Pure logic over an injectable clock.

#include "util/clock.h"

#include <chrono>
#include <cstddef>
#include <deque>
#include <optional>

namespace tonwick {

class PageReloadSchedule {
 public:
  using Pause = std::chrono::milliseconds;

  static constexpr std::size_t kQuickReloads = 3;
  static constexpr std::chrono::seconds kQuickPeriod{60};
  static constexpr std::chrono::seconds kFirstPause{5};
  static constexpr std::chrono::seconds kLongestPause{60};
  static constexpr std::chrono::seconds kSettled{60};

  // `clock` must outlive the schedule.
  explicit PageReloadSchedule(const MonotonicClock& clock) : clock_(clock) {}

  // The page is lost now: the pause before it is loaded again (zero: at once).
  // The reload is counted as done once that pause is over.
  Pause page_lost();

 private:
  bool settled(MonotonicClock::TimePoint now) const;
  Pause next_pause();

  const MonotonicClock& clock_;
  std::deque<MonotonicClock::TimePoint> quick_reloads_;  // within the last kQuickPeriod, oldest first
  std::optional<MonotonicClock::TimePoint> last_reload_;
  Pause pause_{0};  // of the last reload; zero while reloads are quick
};

}  // namespace tonwick
