#pragma once

#include "mic_monitor/samples/monitor_ring.h"

#include <cstdint>

namespace tonwick {

// Turns the ring's input-rate samples into output-rate samples by linear
// interpolation between the held pair (a, b). Consumer side only.
class LinearResampler {
 public:
  LinearResampler(std::uint32_t input_rate, std::uint32_t output_rate)
      : step_(static_cast<double>(input_rate) / static_cast<double>(output_rate)) {}

  double step() const { return step_; }

  // One output sample; 0 while the ring cannot supply a pair.
  float next(MonitorRing& ring);

  void reset() {
    held_ = false;
    position_ = 0.0;
  }

 private:
  double step_;
  double position_ = 0.0;
  bool held_ = false;
  float a_ = 0.0f;
  float b_ = 0.0f;
};

}  // namespace tonwick
