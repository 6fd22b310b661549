#pragma once

// The output side of clip playback: what an output stream shares with the
// engine, the data callback that plays the clip, and opening an output.

#include "audio/playback_clip.h"
#include "platform/audio/audio_host.h"
#include "util/guarded.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace tonwick {

// One per engine, shared by the engine and its output callbacks.
struct PlaybackShared {
  using Clock = std::chrono::steady_clock;

  // The play position in clip samples (fractional); it keeps growing across
  // loops. Written once per buffer by the data callback, and by the engine only
  // while no output runs.
  std::atomic<double> position{0.0};
  // When a single playback's last sample is heard; unset until the output reaches the clip's end.
  Guarded<std::optional<Clock::time_point>> end_at;

  // Whether a single playback has been heard to its end at `now`.
  bool finished_at(Clock::time_point now) {
    return end_at.with([&](const std::optional<Clock::time_point>& end) { return end && now >= *end; });
  }
};

// Made fresh for every output stream.
struct OutputFlags {
  std::atomic<bool> live{false};    // set by the playback thread; until then the output is silent
  std::atomic<bool> failed{false};  // set by the error callback
};

// The data callback of an output in `format`: the mono clip, resampled from its
// rate to `rate` by linear interpolation, the same value on each of `channels`
// channels, once or in a loop from the shared position. It takes no lock
// except the end instant's, once, in the buffer where a single playback ends.
OutputCallback playback_output_callback(SampleFormat format, std::shared_ptr<const PlaybackClip> clip,
                                        std::shared_ptr<PlaybackShared> shared, std::shared_ptr<OutputFlags> flags,
                                        std::uint32_t channels, std::uint32_t rate, bool loop);

// An open, started output stream and the device it plays to.
struct PlaybackOutput {
  std::unique_ptr<AudioStream> stream;
  AudioDevice device;
  std::shared_ptr<OutputFlags> flags;
};

// Opens and starts an output on `device` in its default configuration; it
// stays silent until its `live` flag is set. Errors: "audio_output_unavailable",
// "audio_output_format", "audio_output_start_failed: " + detail.
std::expected<PlaybackOutput, std::string> start_output_stream(AudioHost& host, const AudioDevice& device,
                                                               std::shared_ptr<const PlaybackClip> clip,
                                                               std::shared_ptr<PlaybackShared> shared, bool loop);

}  // namespace tonwick
