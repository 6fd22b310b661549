/*
 * Hands out tokens of one stop source that a mutex guards and that is replaced after a stop.
 */
#include "shell/work_stop.h"

namespace tonwick {

std::stop_token WorkStop::token() const {
  const std::lock_guard lock(mutex_);
  return source_.get_token();
}

void WorkStop::stop_all() {
  const std::lock_guard lock(mutex_);
  source_.request_stop();
}

void WorkStop::renew() {
  const std::lock_guard lock(mutex_);
  // A stop source can't be reset, so a new one takes its place and tokens taken earlier stay
  // stopped. Without a stop the source is kept, so that running work stays within reach of the
  // next stop_all().
  if (source_.stop_requested()) source_ = std::stop_source();
}

}  // namespace tonwick
