/*
 * Turns the newest captured audio into live pitch points until it is stopped. Each round copies a
 * window out of the capture buffer, estimates outside both guards, and then enters the track's
 * guard just to push the result.
 */
#include "voice_pitch/live_pitch_thread.h"

#include "util/stop_wait.h"
#include "voice_pitch/pitch_estimator.h"

#include <cmath>
#include <optional>
#include <vector>

namespace tonwick {
namespace {

// The newest `window` samples once more than `last` have been captured.
std::optional<std::vector<float>> newest_window(Guarded<CaptureBuffer>& capture, std::size_t window, std::size_t last,
                                                std::size_t& count) {
  return capture.with([&](CaptureBuffer& buffer) -> std::optional<std::vector<float>> {
    count = buffer.samples.size();
    if (count <= last || count < window) return std::nullopt;
    return std::vector<float>(buffer.samples.end() - static_cast<std::ptrdiff_t>(window), buffer.samples.end());
  });
}

std::optional<double> window_pitch(const std::vector<float>& window, std::uint32_t rate) {
  // A lower rate cannot be decimated to 8000 Hz; the empty frame yields no pitch, and the point is
  // still pushed as unvoiced.
  if (rate < kPitchRate) return estimate_frame_pitch({});
  return estimate_frame_pitch(decimate_to_8k(window, rate, decimated_length(window.size(), rate)));
}

}  // namespace

void voice_pitch_live_thread_main(std::stop_token stop, LivePitchJob job) {
  const auto window = static_cast<std::size_t>(std::ceil(static_cast<double>(job.rate) * 0.05));
  std::size_t last = 0;
  do {
    std::size_t count = 0;
    if (auto samples = newest_window(*job.capture, window, last, count)) {
      // The total sample count dates the point at the window's end (96000 samples at 48000 Hz is
      // 2.0 s) and also serves as its rising sequence number.
      const PitchPoint point{static_cast<double>(count) / static_cast<double>(job.rate),
                             window_pitch(*samples, job.rate)};
      job.track->with([&](PitchTrack& track) { track.push_point(job.epoch, count, point, PitchClock::now()); });
      last = count;
    }
  } while (!wait_unless_stopped(stop, kLivePitchInterval));
}

}  // namespace tonwick
