/*
 * Converts decoded samples to interleaved signed 16-bit values. frame_to_pcm16 picks a converter
 * by the packed form of the frame's format, and interleave handles both packed and planar memory
 * with it, so one case covers both variants of a sample type. Doubles that are already interleaved
 * share the same float conversion.
 */
#include "audio_convert/sample_conversion.h"

#include <algorithm>
#include <cstddef>

namespace tonwick {
namespace {

// Scaling by a power of two is exact, and anything beyond -1 … 1 ends at the
// limits either way, so scaling before limiting gives the same values. Every
// comparison runs for every sample: without branches the loops vectorise.
template <typename Float>
std::int16_t from_float(Float value) {
  // 0.5 gives 16384, -1.0 gives -32768, and 1.0 gives 32768, which is limited to 32767. NaN fails
  // both comparisons and would reach the cast, where its conversion is undefined; hence the test
  // of the value against itself.
  const Float scaled = value * Float(32768);
  const Float low = scaled < Float(-32768) ? Float(-32768) : scaled;
  const Float limited = low > Float(32767) ? Float(32767) : low;
  return static_cast<std::int16_t>(value == value ? limited : Float(0));  // NaN gives 0
}

std::int16_t from_u8(std::uint8_t value) {
  // Flipping the top bit moves the midpoint 128 to 0; so 0 becomes -32768 and 255 becomes 127 *
  // 256 = 32512.
  return static_cast<std::int16_t>(static_cast<std::int8_t>(value ^ 0x80) * 256);
}
std::int16_t from_s16(std::int16_t value) { return value; }
// The shift keeps the sign and rounds down, so -1 stays -1.
std::int16_t from_s32(std::int32_t value) { return static_cast<std::int16_t>(value >> 16); }
std::int16_t from_s64(std::int64_t value) { return static_cast<std::int16_t>(value >> 48); }

template <typename Sample, std::int16_t (*convert)(Sample)>
void interleave(const AVFrame& frame, std::int16_t* out) {
  const auto channels = static_cast<std::size_t>(frame.ch_layout.nb_channels);
  const auto frames = static_cast<std::size_t>(frame.nb_samples);
  // Packed samples all lie in the first plane, already interleaved; a single planar channel looks
  // the same.
  if (channels == 1 || av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format)) == 0) {
    const auto* in = reinterpret_cast<const Sample*>(frame.extended_data[0]);
    for (std::size_t i = 0; i < frames * channels; ++i) out[i] = convert(in[i]);
    return;
  }
  for (std::size_t c = 0; c < channels; ++c) {
    const auto* in = reinterpret_cast<const Sample*>(frame.extended_data[c]);
    // In stereo, frame 3 of channel 1 lands at 3 * 2 + 1 = 7.
    for (std::size_t f = 0; f < frames; ++f) out[f * channels + c] = convert(in[f]);
  }
}

}  // namespace

void frame_to_pcm16(const AVFrame& frame, std::int16_t* out) {
  switch (av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame.format))) {
    case AV_SAMPLE_FMT_U8:
      return interleave<std::uint8_t, from_u8>(frame, out);
    case AV_SAMPLE_FMT_S16:
      return interleave<std::int16_t, from_s16>(frame, out);
    case AV_SAMPLE_FMT_S32:
      return interleave<std::int32_t, from_s32>(frame, out);
    case AV_SAMPLE_FMT_S64:
      return interleave<std::int64_t, from_s64>(frame, out);
    case AV_SAMPLE_FMT_FLT:
      return interleave<float, from_float<float>>(frame, out);
    case AV_SAMPLE_FMT_DBL:
      return interleave<double, from_float<double>>(frame, out);
    default:
      // Written out as silence because the caller's buffer may still hold samples of an earlier
      // frame.
      std::fill_n(out, static_cast<std::size_t>(frame.nb_samples) * frame.ch_layout.nb_channels, std::int16_t{0});
  }
}

void doubles_to_pcm16(std::span<const double> samples, std::int16_t* out) {
  std::transform(samples.begin(), samples.end(), out, from_float<double>);
}

}  // namespace tonwick
