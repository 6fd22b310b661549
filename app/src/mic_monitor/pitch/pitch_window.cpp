/*
 * Keeps the newest 50 ms of samples in a queue and, whenever new ones came and it is full,
 * estimates the pitch of that stretch brought down to 8 kHz.
 */
#include "mic_monitor/pitch/pitch_window.h"

#include "voice_pitch/pitch_estimator.h"

#include <cmath>
#include <vector>

namespace tonwick {

// The length is rounded up: 11025 Hz gives 552 samples, not 551.25.
PitchWindow::PitchWindow(std::uint32_t rate)
    : rate_(rate), window_(static_cast<std::size_t>(std::ceil(static_cast<double>(rate) * 0.05))) {}

std::optional<std::pair<std::uint64_t, PitchPoint>> PitchWindow::feed(MonitorRing& ring, double seconds) {
  // Counted once, so samples that arrive during the loop wait for the next call.
  std::size_t available = ring.len();
  if (available == 0) return std::nullopt;
  for (; available > 0; --available) {
    if (samples_.size() == window_) samples_.pop_front();
    samples_.push_back(*ring.pop());
  }
  if (samples_.size() < window_) return std::nullopt;
  const std::vector<float> frame(samples_.begin(), samples_.end());
  const auto hertz = estimate_frame_pitch(decimate_to_8k(frame, rate_, decimated_length(frame.size(), rate_)));
  return std::pair{++estimates_, PitchPoint{seconds, hertz}};
}

}  // namespace tonwick
