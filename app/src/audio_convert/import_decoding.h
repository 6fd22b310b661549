#pragma once

#include "audio_convert/pcm_audio.h"

#include <expected>
#include <string>
#include <string_view>

namespace tonwick {

// Decodes the first audio track of a WAV, AIFF, MP3, AAC (MP4/M4A or ADTS),
// FLAC or Ogg Vorbis file held in memory. `extension_hint` is the file name's
// extension as typed, or empty. Other containers are refused, and the decoder
// never opens anything besides `bytes`. Damaged packets are skipped; reading
// that stops early keeps what was decoded. The only error is
// "unsupported_audio_format".
std::expected<PcmAudio, std::string> decode_audio_file(std::string_view bytes, std::string_view extension_hint);

// The samples of a WAV image as 16-bit integers. "unsupported_audio_format"
// when the image does not open; the WAV reader's text when samples cannot be read.
std::expected<PcmAudio, std::string> decode_wav_pcm16(std::string_view bytes);

}  // namespace tonwick
