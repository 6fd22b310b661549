/*
 * Generates sine tones and measures them again, so that tests can judge audio that went through a
 * lossy encoder without comparing samples. Samples are interleaved by channel, and the two
 * measuring functions divide by the channel count, which must not be zero.
 */
#pragma once

#include "audio_convert/pcm_audio.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <vector>

namespace tonwick::testing {

// Every channel gets the same wave at half of full scale, peaking near 16383. A fractional last
// frame is dropped.
inline PcmAudio tone_pcm(double hertz, std::uint32_t rate, std::uint16_t channels, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  PcmAudio pcm{.samples = {}, .sample_rate = rate, .channels = channels};
  for (std::size_t f = 0; f < frames; ++f) {
    const double value = 0.5 * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(f) / rate);
    for (std::uint16_t c = 0; c < channels; ++c) pcm.samples.push_back(static_cast<std::int16_t>(value * 32767));
  }
  return pcm;
}

// Frequency of one channel from its rising zero crossings, over the middle
// half of the audio so that encoder start-up and padding do not count.
inline double tone_frequency(const PcmAudio& pcm, std::uint16_t channel = 0) {
  const std::size_t frames = pcm.samples.size() / pcm.channels;
  const std::size_t begin = frames / 4;
  const std::size_t end = frames - frames / 4;
  std::size_t first = 0;
  std::size_t last = 0;
  std::size_t crossings = 0;
  for (std::size_t f = begin + 1; f < end; ++f) {
    // Zero counts as positive, so a wave that touches zero exactly still crosses once.
    if (pcm.samples[(f - 1) * pcm.channels + channel] < 0 && pcm.samples[f * pcm.channels + channel] >= 0) {
      if (crossings == 0) first = f;
      last = f;
      ++crossings;
    }
  }
  if (crossings < 2) return 0.0;
  // n crossings enclose n - 1 periods: 220 of them spread over 23891 frames at 48000 Hz give 219 *
  // 48000 / 23891, about 440.
  return static_cast<double>(crossings - 1) * pcm.sample_rate / static_cast<double>(last - first);
}

inline double seconds_of(const PcmAudio& pcm) {
  return static_cast<double>(pcm.samples.size() / pcm.channels) / pcm.sample_rate;
}

}  // namespace tonwick::testing
