#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tonwick {

// Decoded audio shared by export and import: interleaved signed 16-bit
// samples, frame after frame.
struct PcmAudio {
  std::vector<std::int16_t> samples;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
};

enum class AudioFileFormat { wav, m4a, mp3, flac, other };

// "" and "wav", "m4a", "mp3", "flac"; anything else (capitals included) is `other`.
AudioFileFormat audio_format_from_extension(std::string_view extension);

}  // namespace tonwick
