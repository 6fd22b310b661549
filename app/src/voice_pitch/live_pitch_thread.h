#pragma once

#include "audio/capture_buffer.h"
#include "util/guarded.h"
#include "voice_pitch/pitch_track.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <stop_token>

namespace tonwick {

// What the live pitch thread of a recording needs: the capture rate, the
// engine's capture buffer (only its samples are read), the engine's pitch
// track and the epoch that the track's restart handed out for this take.
struct LivePitchJob {
  std::uint32_t rate = 0;
  std::shared_ptr<Guarded<CaptureBuffer>> capture;
  std::shared_ptr<Guarded<PitchTrack>> track;
  std::uint64_t epoch = 0;
};

inline constexpr std::chrono::milliseconds kLivePitchInterval{80};

// Body of the live pitch thread: every 80 ms, when new samples have arrived,
// estimates the newest 50 ms and pushes the point into the track. Returns when
// `stop` is requested; std::jthread passes its token first and requests the
// stop when it is destroyed.
void voice_pitch_live_thread_main(std::stop_token stop, LivePitchJob job);

}  // namespace tonwick
