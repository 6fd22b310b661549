/*
 * Averages each interleaved frame into one sample, replacing the contents of the caller's vector;
 * `channels` must be at least 1.
 */
#include "audio/mono_mix.h"

#include <algorithm>

namespace tonwick {

void mix_to_mono(std::span<const float> interleaved, std::size_t channels, std::vector<float>& mono) {
  mono.clear();
  mono.reserve(interleaved.size() / channels + 1);
  for (std::size_t start = 0; start < interleaved.size(); start += channels) {
    // A trailing partial frame is averaged over its own length: stereo {1, 3, 5} gives {2, 5}.
    const std::size_t length = std::min(channels, interleaved.size() - start);
    float sum = 0.0f;
    for (std::size_t i = 0; i < length; ++i) sum += interleaved[start + i];
    mono.push_back(sum / static_cast<float>(length));
  }
}

}  // namespace tonwick
