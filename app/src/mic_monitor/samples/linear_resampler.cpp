/*
 * Walks through the input in steps of input rate over output rate, interpolating between two held
 * samples.
 */
#include "mic_monitor/samples/linear_resampler.h"

namespace tonwick {

float LinearResampler::next(MonitorRing& ring) {
  if (!held_) {
    const auto a = ring.pop();
    if (!a) return 0.0f;
    const auto b = ring.pop();
    if (!b) return 0.0f;  // a is lost on purpose: no pair, no interpolation
    a_ = *a;
    b_ = *b;
  }
  const float out = a_ + static_cast<float>(position_) * (b_ - a_);
  position_ += step_;
  // With step 0.5 the pair (0, 1) gives 0 and 0.5, then position 1.0 moves the pair on by one
  // sample.
  while (position_ >= 1.0) {
    const auto c = ring.pop();
    if (!c) {
      reset();
      return out;
    }
    position_ -= 1.0;
    a_ = b_;
    b_ = *c;
  }
  held_ = true;
  return out;
}

}  // namespace tonwick
