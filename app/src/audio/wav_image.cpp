/*
 * Converts between a float clip and a WAV image held in memory. Saving clamps and scales each
 * sample to 16 bits before encoding. Loading opens the image, checks its format, reads the samples
 * as floats, mixes them to mono and checks the result, stopping at the first step that fails.
 */
#include "audio/wav_image.h"

#include "audio/mono_mix.h"
#include "audio/wav.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace tonwick {
namespace {

constexpr std::string_view kUnreadable = "audio_file_unreadable";

std::unexpected<std::string> unreadable(const WavError& error) {
  return std::unexpected(std::string(kUnreadable) + ": " + error.message);
}

// 1.0 becomes 32767 and -1.0 becomes -32767, so the two ends stay symmetric.
std::int16_t to_pcm16(float x) {
  // fmax returns its other argument when one is NaN, so a NaN sample becomes -1.0 and the cast
  // below always gets a number in range. The cast truncates: 0.5 gives 16383.5, stored as 16383.
  const float clamped = std::fmin(1.0f, std::fmax(-1.0f, x));
  return static_cast<std::int16_t>(std::fmin(32767.0f, std::fmax(-32768.0f, clamped * 32767.0f)));
}

bool loadable(const WavFormat& wav_format) {
  return wav_format.channels >= 1 && wav_format.sample_rate >= 8000 && wav_format.sample_rate <= 192000 && wav_format.bits_per_sample >= 1 &&
         wav_format.bits_per_sample <= 32;
}

}  // namespace

std::expected<std::string, std::string> clip_wav_bytes(const PlaybackClip* clip) {
  // Only a null pointer counts as no capture; a clip with zero samples still goes to the encoder.
  if (clip == nullptr) return std::unexpected("audio_capture_empty");
  std::vector<std::int16_t> pcm(clip->samples.size());
  std::ranges::transform(clip->samples, pcm.begin(), to_pcm16);
  return encode_wav_pcm16(1, clip->rate, pcm);
}

std::expected<PlaybackClip, std::string> load_clip_wav(std::string_view bytes) {
  auto reader = WavReader::open_bytes(bytes);
  if (!reader) return unreadable(reader.error());
  const WavFormat wav_format = reader->wav_format();
  if (!loadable(wav_format)) return std::unexpected(std::string(kUnreadable));

  std::vector<float> interleaved;
  // Reserves no more than one float per input byte: a 1000-byte image announcing four billion
  // samples reserves 1000.
  interleaved.reserve(std::min<std::size_t>(reader->total_samples(), bytes.size()));  // the header may lie
  if (auto read = reader->read_f32(reader->total_samples(), interleaved); !read) return unreadable(read.error());

  PlaybackClip clip{.samples = {}, .rate = wav_format.sample_rate};
  mix_to_mono(interleaved, wav_format.channels, clip.samples);
  // One NaN or infinity in the mix rejects the whole image, as does a mix with no samples.
  if (clip.samples.empty() || !std::ranges::all_of(clip.samples, [](float s) { return std::isfinite(s); })) {
    return std::unexpected(std::string(kUnreadable));
  }
  return clip;
}

}  // namespace tonwick
