#pragma once

#include "audio/audio_backend.h"
#include "session/types.h"
#include "util/clock.h"

#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace tonwick {

// The state machine behind the record button: captures a take, stops it and
// plays it back at once (looped in hold-and-loop mode, once in continuous mode),
// plays stored takes, pauses and resumes. It owns its audio engine; it has no
// lock or thread of its own and is used under the application lock.
class SessionMachine {
 public:
  using Result = std::expected<LiveSnapshot, std::string>;
  using Status = std::expected<void, std::string>;

  explicit SessionMachine(std::unique_ptr<AudioBackend> backend,
                          const MonotonicClock& clock = system_monotonic_clock());

  Result press();
  Result release();
  Result toggle();
  Result stop_playback();
  // Ends the take being recorded as "release" or "toggle" ends it, but plays
  // nothing: the clip is kept and the machine is idle.
  Result finish_unheard();
  LiveSnapshot cancel();
  Result set_mode(RecordMode mode);
  Result play_clip(ClipSummary clip, std::string_view wav_bytes, bool loop);
  Status pause_playback();
  Status resume_playback();
  // Every read of the machine goes through here: it ends a finished single playback.
  LiveSnapshot snapshot();

  // The mini window changes the mode in any phase but recording.
  void force_mode(RecordMode mode) { mode_ = mode; }

  AudioBackend& backend() { return *backend_; }
  const std::optional<ClipSummary>& clip() const { return clip_; }

 private:
  using Duration = std::chrono::nanoseconds;

  Status start_capture();
  Status end_capture();
  Result finish_capture(bool loop);
  void enter(Phase phase);
  bool single_playback_finished();
  std::uint64_t elapsed_ms() const;

  std::unique_ptr<AudioBackend> backend_;
  const MonotonicClock& clock_;
  std::optional<ClipSummary> clip_;
  MonotonicClock::TimePoint phase_started_;
  std::optional<Duration> paused_position_;
  std::uint64_t snapshot_sequence_ = 0;
  std::uint64_t waveform_epoch_ = 0;
  RecordMode mode_ = RecordMode::hold_loop;
  Phase phase_ = Phase::idle;
};

// The 48 points drawn while a clip plays, for progress p in 0..1.
std::vector<float> display_waveform(const std::optional<ClipSummary>& clip, float progress);

}  // namespace tonwick
