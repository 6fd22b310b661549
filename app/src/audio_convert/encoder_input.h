#pragma once

#include "audio_convert/pcm_audio.h"

#include <expected>
#include <stop_token>
#include <string>

namespace tonwick {

// The layout the M4A and MP3 encoders take: one channel (the first of each
// frame) or two as they are; more than two are mixed to stereo, left the mean
// of the even-numbered channels, right the mean of the odd-numbered ones.
// A channel count of 0 counts as 1. kWorkAbandoned (util/work_abandoned.h)
// once `stop` is triggered.
std::expected<PcmAudio, std::string> fold_channels(const PcmAudio& pcm, const std::stop_token& stop = {});

// 44100 Hz and 48000 Hz unchanged; any other rate linearly interpolated to
// 48000 Hz (a rate of 0 counts as 1). kWorkAbandoned once `stop` is triggered.
std::expected<PcmAudio, std::string> resample_for_encoder(const PcmAudio& pcm, const std::stop_token& stop = {});

}  // namespace tonwick
