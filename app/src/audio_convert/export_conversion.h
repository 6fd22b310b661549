#pragma once

#include "audio_convert/pcm_audio.h"

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>

namespace tonwick {

// A 16-bit integer PCM WAV file of `pcm`; the WAV writer's error text otherwise.
std::expected<std::string, std::string> encode_wav_bytes(const PcmAudio& pcm);

// A FLAC stream of `pcm`: 16 bits per sample, blocks of 4096 frames, the
// PCM's channels and rate; the encoder's error text otherwise, kWorkAbandoned
// (util/work_abandoned.h) once `stop` is triggered.
std::expected<std::string, std::string> encode_flac_bytes(const PcmAudio& pcm, std::stop_token stop = {});

// Writes `pcm` to `destination` as M4A (AAC) or MP3 at about 128 kbit/s, mono
// or stereo at 44100 Hz or 48000 Hz (see encoder_input.h). The file appears
// complete or not at all. Other formats: "unsupported_audio_format"; encoder
// and file failures: "audio_encode_failed: " and the detail. Once `stop` is
// triggered before the file is written: kWorkAbandoned, and nothing written.
std::expected<void, std::string> convert_audio(const PcmAudio& pcm, AudioFileFormat format,
                                               const std::filesystem::path& destination, std::stop_token stop = {});

}  // namespace tonwick
