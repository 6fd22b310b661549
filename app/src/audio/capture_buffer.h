#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tonwick {

// What a take's capture collects: the mono samples, the level meter and the
// waveform. One per engine object, shared behind a mutex by the engine, the
// capture thread and the live pitch thread.
struct CaptureBuffer {
  static constexpr std::size_t kLevelCapacity = 96;
  static constexpr std::size_t kWaveformCapacity = 240;

  std::deque<float> levels;          // the newest levels, oldest first, at most kLevelCapacity
  std::vector<float> waveform;       // at most kWaveformCapacity points
  std::vector<float> samples;        // the take's mono samples, in order
  std::optional<std::string> error;  // the last input stream failure of this take
  // The same failure worded as a take cut short ("audio_input_interrupted: ..."),
  // for telling the user while the take would otherwise go on.
  std::optional<std::string> interruption;
  std::uint64_t lost_frames = 0;     // input frames that never reached `samples`
  double sum_squares = 0.0;          // of the current level block
  std::uint32_t block_frames = 0;
  std::uint32_t frames_per_level = 512;
  std::uint32_t channels = 1;
  std::uint64_t level_sequence = 0;
  double level_ms = 50.0;
  float input_level = 0.0f;

  // Empties the buffer for a take from a device of `rate` Hz and `channels` channels.
  void restart(std::uint32_t rate, std::uint32_t device_channels);

  // Adds one device buffer of interleaved frames: each whole frame becomes one
  // mono sample (a trailing partial frame is ignored), and every
  // `frames_per_level` frames complete a level block.
  void push_frames(std::span<const float> interleaved);

 private:
  void complete_level_block();
};

// Frames per level block at `rate` Hz: a twentieth of a second, at least 64.
std::uint32_t frames_per_level_at(std::uint32_t rate);

}  // namespace tonwick
