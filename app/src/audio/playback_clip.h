#pragma once

#include <cstdint>
#include <vector>

namespace tonwick {

// The engine's current clip: mono samples in -1..1 at `rate` Hz. Shared
// read-only with the playback side and replaced as a whole, never changed in place.
struct PlaybackClip {
  std::vector<float> samples;
  std::uint32_t rate = 0;
};

}  // namespace tonwick
