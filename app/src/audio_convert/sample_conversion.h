#pragma once

#include "audio_convert/ffmpeg.h"

#include <cstdint>
#include <span>

namespace tonwick {

// The samples of a decoded buffer, interleaved, as signed 16 bits into `out`
// (room for nb_samples × channels). Integers keep their top 16 bits, unsigned
// ones re-centred; floats are limited to -1 … 1, scaled by 32768, limited to
// 32767 and truncated toward zero, NaN giving 0. Formats of no other kind give 0.
void frame_to_pcm16(const AVFrame& frame, std::int16_t* out);

// Interleaved double samples as 16 bits, scaled like the floats above.
void doubles_to_pcm16(std::span<const double> samples, std::int16_t* out);

}  // namespace tonwick
