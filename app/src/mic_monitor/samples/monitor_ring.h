#pragma once

#include "util/spsc_ring.h"

#include <cstddef>
#include <optional>

namespace tonwick {

// Mono float samples from one input callback to one consumer (an output
// callback or a draining thread). Holds at most the capacity it was made for;
// a sample pushed into a full ring is dropped. No lock, no allocation.
class MonitorRing {
 public:
  explicit MonitorRing(std::size_t capacity) : ring_(capacity) {}

  // Producer.
  void push(float sample) {
    if (ring_.free_space() == 0) return;
    ring_.write(1, [&](std::span<float> slot) { slot[0] = sample; });
  }

  // Consumer.
  std::optional<float> pop() {
    if (ring_.available() == 0) return std::nullopt;
    float sample = 0.0f;
    ring_.read(1, [&](std::span<const float> slot) { sample = slot[0]; });
    return sample;
  }

  // Consumer: how many samples wait.
  std::size_t len() const { return ring_.available(); }

  // Consumer: drops `count` of the oldest samples (count <= len()).
  void discard(std::size_t count) {
    ring_.read(count, [](std::span<const float>) {});
  }

  // Consumer: drops every waiting sample.
  void clear() { discard(len()); }

  std::size_t capacity() const { return ring_.capacity(); }

 private:
  SpscRing<float> ring_;
};

}  // namespace tonwick
