#pragma once

// The playback thread: it owns the output stream of a playing clip and moves
// the sound to whatever output device the system makes the default.

#include "audio/playback_clip.h"
#include "audio/playback_output.h"
#include "audio/worker_start.h"
#include "platform/audio/audio_host.h"

#include <chrono>
#include <memory>
#include <stop_token>

namespace tonwick {

struct PlaybackJob {
  std::shared_ptr<AudioHost> host;
  std::shared_ptr<const PlaybackClip> clip;
  std::shared_ptr<PlaybackShared> shared;
  bool loop = false;
  StartSender report;
};

// How often the playback thread looks at the default device and the end of a single playback.
inline constexpr std::chrono::milliseconds kPlaybackCheckInterval{100};

// Body of the playback thread. Opens the default output, reports whether it
// started, then until `stop` (or the end of a single playback) reopens the
// output on the default device whenever that changes or the output fails. A
// single playback whose output failed and found no device to go on ends when
// the rest of the clip would have been heard.
void playback_thread_main(std::stop_token stop, PlaybackJob job);

}  // namespace tonwick
