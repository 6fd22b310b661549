#pragma once

#include "mic_monitor/samples/monitor_ring.h"
#include "voice_pitch/pitch_track.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace tonwick {

// The newest 50 ms of the pitch monitor's input and the count of estimates
// made from it. Owned by the "pitch-monitor" thread.
class PitchWindow {
 public:
  explicit PitchWindow(std::uint32_t rate);

  // Moves every waiting sample of `ring` into the window; once the window is
  // full and new samples came, estimates it: (sequence, point at `seconds`).
  std::optional<std::pair<std::uint64_t, PitchPoint>> feed(MonitorRing& ring, double seconds);

  void clear() { samples_.clear(); }
  std::size_t size() const { return samples_.size(); }
  std::size_t window() const { return window_; }

 private:
  std::uint32_t rate_;
  std::size_t window_;
  std::deque<float> samples_;
  std::uint64_t estimates_ = 0;
};

}  // namespace tonwick
