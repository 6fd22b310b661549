#pragma once

#include "studio/studio.h"

namespace tonwick {

// The studio's timed step, run by the bridge thread every 50 ms under the application
// lock: ends a take whose input has stopped, moves a shadowing run on, then the
// comparison sequence. An error is for the log.
std::expected<void, std::string> studio_tick(Studio& studio);

}  // namespace tonwick
