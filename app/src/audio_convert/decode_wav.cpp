/*
 * Turns a WAV image into 16-bit samples, keeping its channel count and rate. The sample format
 * selects whether the reader delivers floats or integers, and each value then passes through the
 * matching converter.
 */
#include "audio/wav.h"
#include "audio_convert/import_decoding.h"

#include <algorithm>
#include <cmath>

namespace tonwick {
namespace {

std::int16_t integer_to_pcm16(std::int32_t value, std::uint16_t bits) {
  // Scales by shifting to a 16-bit width: the 8-bit value 100 becomes 25600, and the 24-bit value
  // 8388607 becomes 32767.
  if (bits <= 16) return static_cast<std::int16_t>(value << (16 - bits));
  return static_cast<std::int16_t>(value >> (bits - 16));
}

std::int16_t float_to_pcm16(float value) {
  // NaN has to go first: clamp would let it through, and casting it to an integer is undefined.
  if (std::isnan(value)) return 0;
  const double scaled = static_cast<double>(std::clamp(value, -1.0f, 1.0f)) * 32767.0;
  return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

template <typename T, typename Convert>
std::expected<void, std::string> read_all(WavReader& reader, std::vector<std::int16_t>& out, Convert convert) {
  std::vector<T> values;
  auto read = [&] {
    // Chosen at compile time, because the two reader calls fill vectors of different types.
    if constexpr (std::is_same_v<T, float>) return reader.read_f32(reader.total_samples(), values);
    else return reader.read_i32(reader.total_samples(), values);
  }();
  if (!read) return std::unexpected(std::move(read.error().message));
  out.reserve(values.size());
  for (const T value : values) out.push_back(convert(value));
  return {};
}

}  // namespace

std::expected<PcmAudio, std::string> decode_wav_pcm16(std::string_view bytes) {
  auto reader = WavReader::open_bytes(bytes);
  if (!reader) return std::unexpected("unsupported_audio_format");
  const WavFormat& wav_format = reader->wav_format();
  // A rate or channel count of 0 is stored as 1, so code that divides by either gets a nonzero
  // value.
  PcmAudio pcm{.samples = {},
               .sample_rate = wav_format.sample_rate == 0 ? 1 : wav_format.sample_rate,
               .channels = wav_format.channels == 0 ? std::uint16_t{1} : wav_format.channels};
  auto read = wav_format.sample_format == WavSampleFormat::floating
                  ? read_all<float>(*reader, pcm.samples, float_to_pcm16)
                  : read_all<std::int32_t>(*reader, pcm.samples,
                                           [bits = wav_format.bits_per_sample](std::int32_t v) { return integer_to_pcm16(v, bits); });
  if (!read) return std::unexpected(std::move(read.error()));
  return pcm;
}

}  // namespace tonwick
