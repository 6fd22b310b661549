/*
 * Sleeps on a condition variable that nothing notifies, so only the timeout or the stop token ends
 * the wait.
 */
#include "util/stop_wait.h"

#include <condition_variable>
#include <mutex>

namespace tonwick {

bool wait_unless_stopped(std::stop_token stop, std::chrono::nanoseconds interval) {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::unique_lock lock(mutex);
  wake.wait_for(lock, stop, interval, [] { return false; });
  return stop.stop_requested();
}

}  // namespace tonwick
