/*
 * Keeps the times of allowed reloads in a sliding window; a refused one is not recorded.
 */
#include "platform/shell/page_reload_limit.h"

namespace tonwick {

bool PageReloadLimit::allow() {
  const MonotonicClock::TimePoint now = clock_.now();
  while (!reloads_.empty() && now - reloads_.front() >= kPeriod) reloads_.pop_front();
  if (reloads_.size() >= kReloads) return false;
  reloads_.push_back(now);
  return true;
}

}  // namespace tonwick
