#include "audio/playback.h"

#include "util/stop_wait.h"

#include <utility>

namespace tonwick {
namespace {

using Clock = PlaybackShared::Clock;

// Moves the output to the default device when that changed or the output
// failed; the old output stays when the new one cannot be opened.
void follow_default_device(const PlaybackJob& job, PlaybackOutput& output) {
  auto device = job.host->default_device(DeviceDirection::output);
  if (!device) return;
  if (!output.flags->failed.load() && device->id == output.device.id) return;
  auto reopened = start_output_stream(*job.host, *device, job.clip, job.shared, job.loop);
  if (!reopened) return;
  output = std::move(*reopened);  // closes the old stream before the new one plays
  output.flags->live.store(true);
}

// While the output of a single playback is down the position stands still, so
// the playback would never end: it ends by the wall clock instead, when the
// rest of the clip would have been heard. `silent_end` is that instant, and
// the latest possible one while the output works. True once it has ended so.
bool ended_by_wall_clock(const PlaybackJob& job, const PlaybackOutput& output, Clock::time_point& silent_end) {
  constexpr auto kNever = Clock::time_point::max();
  if (!output.flags->failed.load()) {
    silent_end = kNever;
    return false;
  }
  const auto now = Clock::now();
  const auto length = static_cast<double>(job.clip->samples.size());
  if (silent_end == kNever) {
    const double rest = (length - job.shared->position.load()) / static_cast<double>(job.clip->rate);
    silent_end = now + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(rest));
  }
  if (now < silent_end) return false;
  job.shared->position.store(length);
  job.shared->end_at.with([&](std::optional<Clock::time_point>& end) { end = end.value_or(now); });
  return true;
}

}  // namespace

void playback_thread_main(std::stop_token stop, PlaybackJob job) {
  auto device = job.host->default_device(DeviceDirection::output);
  if (!device) {
    job.report.send(std::unexpected(std::string("audio_output_unavailable")));
    return;
  }
  auto opened = start_output_stream(*job.host, *device, job.clip, job.shared, job.loop);
  if (!opened) {
    job.report.send(std::unexpected(std::move(opened.error())));
    return;
  }
  PlaybackOutput output = std::move(*opened);
  output.flags->live.store(true);
  job.report.send({});

  const auto length = static_cast<double>(job.clip->samples.size());
  auto silent_end = Clock::time_point::max();
  while (!wait_unless_stopped(stop, kPlaybackCheckInterval)) {
    if (!job.loop) {
      if (job.shared->finished_at(Clock::now())) break;
      if (job.shared->position.load() >= length) continue;
    }
    follow_default_device(job, output);
    if (!job.loop && ended_by_wall_clock(job, output, silent_end)) break;
  }
}

}  // namespace tonwick
