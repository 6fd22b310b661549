#pragma once

#include "audio/clip_summary.h"
#include "voice_pitch/pitch_track.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

// The live capture meter.
struct MeterSnapshot {
  std::vector<float> levels;  // oldest first, at most 96
  std::uint64_t sequence = 0;  // level blocks completed since the capture started
  double level_ms = 50.0;      // milliseconds per level block
  float input_level = 0;       // the latest level, 0..1
};

// One audio engine object: records one take at a time from the default
// microphone and plays one clip at a time on the default output. Used by one
// thread at a time (its owner, under the application lock); destroying it stops
// and joins every thread it started.
class AudioBackend {
 public:
  using Status = std::expected<void, std::string>;

  virtual ~AudioBackend() = default;

  // The live pitch of the take being recorded, or of the last one.
  virtual LivePitch live_pitch() = 0;
  virtual std::string name() const = 0;
  virtual Status start_recording() = 0;
  // Ends the take in every case; on success its samples become the current clip.
  virtual std::expected<ClipSummary, std::string> stop_recording() = 0;
  // While a take is being recorded: why its input has stopped delivering (the
  // input stream failed, as when the microphone is unplugged), as the text to
  // show; none while the input runs and when nothing is recorded.
  virtual std::optional<std::string> input_interruption() = 0;
  // Play the current clip from its start.
  virtual Status play_loop() = 0;
  virtual Status play_once() = 0;
  virtual void stop_playback() = 0;
  // Ends the output but keeps the play position.
  virtual void pause_playback() = 0;
  // Plays on from the kept position in the mode of the last start.
  virtual Status resume_playback() = 0;
  // Position of the playback, growing across loops; absent without a clip.
  virtual std::optional<std::chrono::nanoseconds> playback_position() = 0;
  // Whether a single playback has been heard to its end; absent when the engine cannot tell.
  virtual std::optional<bool> playback_finished() = 0;
  virtual std::vector<float> level_history() = 0;
  virtual float input_level() = 0;
  virtual MeterSnapshot meter() = 0;
  // The current clip as a WAV file image.
  virtual std::expected<std::string, std::string> clip_wav_bytes() = 0;
  // Makes a WAV file image the current clip; playback and recording are untouched.
  virtual Status load_clip_wav(std::string_view bytes) = 0;
};

}  // namespace tonwick
