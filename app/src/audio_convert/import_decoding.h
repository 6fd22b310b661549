#pragma once

#include "audio_convert/pcm_audio.h"

#include <cstddef>
#include <expected>
#include <stop_token>
#include <string>
#include <string_view>

namespace tonwick {

// Decoding refuses files that would yield more samples than this: an hour of
// 48 kHz stereo, two hours of mono (659 MiB of 16-bit samples). Any take the
// studio records or imports in practice is far shorter, while a few hundred
// kilobytes of compressed silence could otherwise ask for gigabytes.
inline constexpr std::size_t kMaxDecodedSamples = 345'600'000;

struct DecodeLimits {
  std::size_t max_samples = kMaxDecodedSamples;
};

// Decodes the first audio track of a WAV, AIFF, MP3, AAC (MP4/M4A or ADTS),
// FLAC or Ogg Vorbis file held in memory. `extension_hint` is the file name's
// extension as typed, or empty. Other containers are refused, and the decoder
// never opens anything besides `bytes`. Damaged packets are skipped; reading
// that stops early keeps what was decoded. The result has the channel count
// and rate of the first decoded buffer; later buffers in another layout (a
// stream that turns from mono to stereo) are converted to it.
// Errors: "unsupported_audio_format"; "audio_too_large: " and the limit when
// the audio holds more than `limits.max_samples` samples, found before more
// memory than the limit is taken; kWorkAbandoned (util/work_abandoned.h) once
// `stop` is triggered, looked at before each packet and while the stream is probed.
std::expected<PcmAudio, std::string> decode_audio_file(std::string_view bytes, std::string_view extension_hint,
                                                       const DecodeLimits& limits = {}, std::stop_token stop = {});

// The samples of a WAV image as 16-bit integers. "unsupported_audio_format"
// when the image does not open; the WAV reader's text when samples cannot be read.
std::expected<PcmAudio, std::string> decode_wav_pcm16(std::string_view bytes);

}  // namespace tonwick
