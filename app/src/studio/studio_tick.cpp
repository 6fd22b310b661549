#include "studio/studio_tick.h"

#include "studio/comparison.h"
#include "studio/shadowing.h"

namespace tonwick {

std::expected<void, std::string> studio_tick(Studio& studio) {
  if (auto advanced = advance_reference_run(studio); !advanced) return advanced;
  return advance_comparison_sequence(studio);
}

}  // namespace tonwick
