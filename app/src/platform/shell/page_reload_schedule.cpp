/*
 * Picks the pause before each reload: page_lost clears the pause of a settled page, then grants a
 * quick reload or lengthens the pause.
 */
#include "platform/shell/page_reload_schedule.h"

#include <algorithm>

namespace tonwick {

bool PageReloadSchedule::settled(MonotonicClock::TimePoint now) const {
  return !last_reload_ || now - *last_reload_ >= kSettled;
}

PageReloadSchedule::Pause PageReloadSchedule::next_pause() {
  if (pause_ == Pause::zero()) return kFirstPause;
  // Pauses in a row run 5, 10, 20, 40 and then 60 s, as 80 is capped.
  return std::min<Pause>(pause_ * 2, kLongestPause);
}

PageReloadSchedule::Pause PageReloadSchedule::page_lost() {
  const MonotonicClock::TimePoint now = clock_.now();
  if (settled(now)) pause_ = Pause::zero();
  while (!quick_reloads_.empty() && now - quick_reloads_.front() >= kQuickPeriod) quick_reloads_.pop_front();
  if (pause_ == Pause::zero() && quick_reloads_.size() < kQuickReloads) {
    quick_reloads_.push_back(now);
    last_reload_ = now;
    return Pause::zero();
  }
  pause_ = next_pause();
  // Lies in the future, so that settling is measured from the reload and not from the loss.
  last_reload_ = now + pause_;
  return pause_;
}

}  // namespace tonwick
