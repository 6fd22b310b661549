#include "studio/studio_tick.h"

#include "studio/shadowing.h"

namespace tonwick {

std::expected<void, std::string> studio_tick(Studio& studio) {
  return advance_reference_run(studio);
}

}  // namespace tonwick
