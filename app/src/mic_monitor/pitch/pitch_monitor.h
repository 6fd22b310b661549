#pragma once

// The live pitch of a chosen microphone without recording: while enabled, a
// thread "pitch-monitor" estimates the newest 50 ms of the input every 80 ms
// into a PitchTrack. The owner's operations block and are serialised by the
// caller's lock.

#include "platform/audio/audio_host.h"
#include "util/clock.h"
#include "util/guarded.h"
#include "voice_pitch/pitch_track.h"

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace tonwick {

class PitchMonitor {
 public:
  // `clock` times the passes; it outlives the monitor.
  explicit PitchMonitor(std::shared_ptr<AudioHost> host, const MonotonicClock& clock = system_monotonic_clock());
  ~PitchMonitor();
  PitchMonitor(const PitchMonitor&) = delete;
  PitchMonitor& operator=(const PitchMonitor&) = delete;

  // Starts (or keeps) the monitor on `input_id` ("" = the system default input), or stops it.
  std::expected<LivePitch, std::string> configure(bool enabled, std::string_view input_id);
  // The track now; an error the thread ended with is answered once instead.
  std::expected<LivePitch, std::string> live();
  // Stops the thread and forgets its error.
  void stop();
  // The track now, after joining a thread that has ended.
  LivePitch snapshot();

  // What the thread shares with its owner.
  struct Shared {
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    Guarded<PitchTrack> track;
    Guarded<std::optional<std::string>> stored_error;
    std::atomic<bool> ended{false};
  };

 private:
  void stop_thread();

  std::shared_ptr<AudioHost> host_;
  const MonotonicClock& clock_;
  std::optional<std::string> input_id_;
  std::shared_ptr<Shared> shared_;
  std::optional<std::jthread> thread_;  // asking it to stop is the stop message
};

}  // namespace tonwick
