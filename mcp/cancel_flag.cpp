/*
 * Waits on the flag's own stop token, for at most the interval.
 */
#include "mcp/cancel_flag.h"

#include "util/stop_wait.h"

namespace tonwick::mcp {

bool CancelFlag::sleep_unless_set(std::chrono::nanoseconds interval) const {
  return wait_unless_stopped(token(), interval);
}

}  // namespace tonwick::mcp
