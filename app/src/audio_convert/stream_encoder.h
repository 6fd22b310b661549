#pragma once

#include "audio_convert/pcm_audio.h"

#include <expected>
#include <stop_token>
#include <string>

namespace tonwick {

// An FFmpeg encoder and the muxer that carries its stream.
struct EncoderChoice {
  const char* codec;
  const char* muxer;
  std::int64_t bit_rate = 0;  // 0: the encoder's default
  int frame_size = 0;         // frames per encoded block; 0: the encoder's default
};

// The whole file `choice` makes of `pcm` (at its own rate and channel count).
// Errors: "no encoder type", "output type: " or "input type: " and FFmpeg's
// text when the encoder or the sample conversion refuse the stream's format,
// otherwise FFmpeg's text alone; kWorkAbandoned (util/work_abandoned.h) once
// `stop` is triggered, looked at before each block of frames.
std::expected<std::string, std::string> encode_stream(const PcmAudio& pcm, const EncoderChoice& choice,
                                                      std::stop_token stop = {});

}  // namespace tonwick
