#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace tonwick {

// Replaces `mono` with the mean of each consecutive group of `channels`
// interleaved samples, summed in order in single precision; a shorter last
// group is averaged over its own length.
void mix_to_mono(std::span<const float> interleaved, std::size_t channels, std::vector<float>& mono);

}  // namespace tonwick
