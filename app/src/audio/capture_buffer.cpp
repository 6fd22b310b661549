/*
 * Folds a take's interleaved input into mono samples and, block by block, into the levels for the
 * meter and the waveform. A block may span several push_frames calls, because its running sum and
 * frame count stay in the buffer until it is full.
 */
#include "audio/capture_buffer.h"

#include <algorithm>
#include <cmath>

namespace tonwick {
namespace {

// A level block's rms scaled so that ordinary speech fills the meter.
float level_of(double sum_squares, std::uint32_t frames) {
  const auto rms = static_cast<float>(std::sqrt(sum_squares / frames));
  // An rms of 0.1 shows as 0.35; from about 0.29 upwards the meter is full.
  return std::min(1.0f, std::max(0.0f, std::min(rms, 1.0f) * 3.5f));
}

}  // namespace

std::uint32_t frames_per_level_at(std::uint32_t rate) {
  // 48000 Hz gives 2400 frames; 1000 Hz would give 50 and is raised to 64.
  const std::uint32_t twentieth = rate / 20;
  return twentieth >= 65 ? twentieth : 64;
}

void CaptureBuffer::restart(std::uint32_t rate, std::uint32_t device_channels) {
  levels.clear();
  input_level = 0.0f;
  waveform.clear();
  samples.clear();
  level_sequence = 0;
  sum_squares = 0.0;
  block_frames = 0;
  error.reset();
  interruption.reset();
  lost_frames = 0;
  frames_per_level = frames_per_level_at(rate);
  // Computed back from the block size, so it stays right when the minimum applies: 64 frames at
  // 1000 Hz last 64 ms, not 50.
  level_ms = static_cast<double>(frames_per_level) * 1000.0 / static_cast<double>(rate);
  channels = std::max<std::uint32_t>(device_channels, 1);
}

void CaptureBuffer::push_frames(std::span<const float> interleaved) {
  const std::size_t width = std::max<std::uint32_t>(channels, 1);
  const float divisor = static_cast<float>(width);
  for (std::size_t at = 0; at + width <= interleaved.size(); at += width) {
    float sum = 0.0f;
    for (std::size_t channel = 0; channel < width; ++channel) sum += interleaved[at + channel];
    const float mono = sum / divisor;
    samples.push_back(mono);
    sum_squares += static_cast<double>(mono) * static_cast<double>(mono);
    if (++block_frames >= frames_per_level) complete_level_block();
  }
}

void CaptureBuffer::complete_level_block() {
  const float level = level_of(sum_squares, block_frames);
  sum_squares = 0.0;
  block_frames = 0;
  input_level = level;
  if (levels.size() >= kLevelCapacity) levels.pop_front();
  levels.push_back(level);
  ++level_sequence;
  if (waveform.size() >= kWaveformCapacity) {
    // Once full, the waveform stops growing and later levels are blended into its last point: 0.2
    // followed by 0.6 becomes 0.4.
    waveform.back() = (level + waveform.back()) * 0.5f;
  } else {
    waveform.push_back(level);
  }
}

}  // namespace tonwick
