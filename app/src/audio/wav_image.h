#pragma once

#include "audio/playback_clip.h"

#include <expected>
#include <string>
#include <string_view>

namespace tonwick {

// The clip as a mono 16-bit PCM WAV image with a 44-byte header: the content
// of a take file. "audio_capture_empty" without a clip.
std::expected<std::string, std::string> clip_wav_bytes(const PlaybackClip* clip);

// A WAV image as a clip: mixed down to mono, at the image's own rate.
// "audio_file_unreadable" (with the reader's message when it has one) otherwise.
std::expected<PlaybackClip, std::string> load_clip_wav(std::string_view bytes);

}  // namespace tonwick
