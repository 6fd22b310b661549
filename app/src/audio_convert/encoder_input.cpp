/*
 * Brings PCM into a shape the compressed encoders accept, in two independent steps: reducing the
 * channels and changing the rate. Both leave their input untouched and return a new PcmAudio.
 * Their per-frame loops poll the stop token and discard partial output when it is triggered.
 */
#include "audio_convert/encoder_input.h"

#include "util/work_abandoned.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace tonwick {
namespace {

constexpr std::uint32_t kEncoderRate = 48000;

// A stop is looked for every so many frames: often enough to be answered at once
// in a debug build, seldom enough to cost nothing.
bool stop_seen(std::uint64_t frame, const std::stop_token& stop) { return frame % 4096 == 0 && stop.stop_requested(); }

// Mean of every second channel of `frame` from `first`, truncated toward zero.
std::int16_t mean_of_alternate(const std::int16_t* frame, std::size_t channels, std::size_t first) {
  // 32 bits, because the sum of several 16-bit samples can exceed 16 bits.
  std::int32_t sum = 0;
  std::int32_t count = 0;
  // For a frame of 10, 20, 30, 40, 50, 61, starting at 0 gives 90 / 3 = 30, and starting at 1
  // gives 121 / 3, truncated to 40.
  for (std::size_t c = first; c < channels; c += 2, ++count) sum += frame[c];
  return static_cast<std::int16_t>(sum / std::max(count, 1));
}

}  // namespace

std::expected<PcmAudio, std::string> fold_channels(const PcmAudio& pcm, const std::stop_token& stop) {
  if (stop.stop_requested()) return work_abandoned();
  const std::size_t channels = std::max<std::size_t>(pcm.channels, 1);
  // Integer division leaves out an incomplete last frame: 7 stereo samples make 3 frames, so 6
  // samples are used.
  const std::size_t frames = pcm.samples.size() / channels;
  PcmAudio out{.samples = {}, .sample_rate = pcm.sample_rate, .channels = static_cast<std::uint16_t>(channels == 1 ? 1 : 2)};
  if (channels <= 2) {
    out.samples.assign(pcm.samples.begin(), pcm.samples.begin() + static_cast<std::ptrdiff_t>(frames * channels));
    return out;
  }
  out.samples.reserve(frames * out.channels);
  for (std::size_t f = 0; f < frames; ++f) {
    if (stop_seen(f, stop)) return work_abandoned();
    const std::int16_t* frame = pcm.samples.data() + f * channels;
    out.samples.push_back(mean_of_alternate(frame, channels, 0));
    out.samples.push_back(mean_of_alternate(frame, channels, 1));
  }
  return out;
}

std::expected<PcmAudio, std::string> resample_for_encoder(const PcmAudio& pcm, const std::stop_token& stop) {
  if (stop.stop_requested()) return work_abandoned();
  if (pcm.sample_rate == 44100 || pcm.sample_rate == kEncoderRate) return pcm;
  const std::size_t channels = std::max<std::size_t>(pcm.channels, 1);
  const std::uint64_t rate = std::max<std::uint32_t>(pcm.sample_rate, 1);
  const std::uint64_t frames = pcm.samples.size() / channels;
  // Multiplying before dividing keeps the precision: 1000 frames at 24000 Hz give 2000. No input
  // frames give no output frames, so the loop never reaches the frames - 1 below with frames at 0.
  const std::uint64_t out_frames = frames * kEncoderRate / rate;
  PcmAudio out{.samples = {}, .sample_rate = kEncoderRate, .channels = static_cast<std::uint16_t>(channels)};
  out.samples.reserve(out_frames * channels);
  for (std::uint64_t k = 0; k < out_frames; ++k) {
    if (stop_seen(k, stop)) return work_abandoned();
    // Position of output frame k, measured in input frames. At 24000 Hz, k = 3 lies at 1.5,
    // halfway between frames 1 and 2; samples of 100 and 201 there give 150.5, stored as 150.
    const double p = static_cast<double>(k) * static_cast<double>(rate) / kEncoderRate;
    const std::uint64_t i0 = std::min(static_cast<std::uint64_t>(std::floor(p)), frames - 1);
    // Past the last input frame there is nothing to interpolate towards, so that frame is held.
    // With 1000 frames at 24000 Hz, k = 1999 lies at 999.5 and both indices are 999.
    const std::uint64_t i1 = std::min(i0 + 1, frames - 1);
    const double t = p - static_cast<double>(i0);
    for (std::size_t c = 0; c < channels; ++c) {
      const double s0 = pcm.samples[i0 * channels + c];
      const double s1 = pcm.samples[i1 * channels + c];
      const double value = std::clamp((s1 - s0) * t + s0, -32768.0, 32767.0);
      out.samples.push_back(static_cast<std::int16_t>(value));
    }
  }
  return out;
}

}  // namespace tonwick
