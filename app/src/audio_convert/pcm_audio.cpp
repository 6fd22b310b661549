/*
 * Maps a file extension without its dot to an audio format by exact, case-sensitive comparison.
 */
#include "audio_convert/pcm_audio.h"

namespace tonwick {

AudioFileFormat audio_format_from_extension(std::string_view extension) {
  if (extension.empty() || extension == "wav") return AudioFileFormat::wav;
  if (extension == "m4a") return AudioFileFormat::m4a;
  if (extension == "mp3") return AudioFileFormat::mp3;
  if (extension == "flac") return AudioFileFormat::flac;
  return AudioFileFormat::other;
}

}  // namespace tonwick
