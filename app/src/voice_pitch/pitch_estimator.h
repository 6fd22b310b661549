#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tonwick {

// The rate every pitch estimate works at.
inline constexpr std::uint32_t kPitchRate = 8000;

// The pitch in hertz of one short mono frame sampled at 8000 Hz, by normalised
// autocorrelation over lags 9 to 133 (about 60 to 800 Hz). Nothing when the
// frame is too short, holds a non-finite sample, is near silent or shows no
// clear period. The first strong peak wins, so a tone above 800 Hz reads an
// octave low (1000 Hz gives about 500 Hz).
std::optional<double> estimate_frame_pitch(std::span<const float> frame);

// `count` samples at 8000 Hz picked from `samples` at `rate` (no low-pass
// filter). Callers pass count = floor(samples.size() * 8000 / rate); a larger
// count stops at the end of the input.
std::vector<float> decimate_to_8k(std::span<const float> samples, std::uint32_t rate, std::size_t count);

// floor(frames * 8000 / rate): the decimated length of `frames` samples at `rate`.
std::size_t decimated_length(std::size_t frames, std::uint32_t rate);

}  // namespace tonwick
