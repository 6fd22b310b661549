#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tonwick {

// A recorded clip as the audio engine hands it over: its take id (UUID v4 text),
// level values 0..1 for drawing it, and its length.
struct ClipSummary {
  std::string id;
  std::vector<float> waveform;
  std::uint64_t duration_ms = 0;
};

}  // namespace tonwick
