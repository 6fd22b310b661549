/*
 * Answers the pitch commands from two separate sources. Live pitch comes from a monitor behind its
 * own lock, read or configured inside a job of the pitch family. A stored take goes through two
 * stages: the command finds the file under the application lock and claims the analyzer's busy
 * flag, then a job analyses the file without either lock and gives the flag back at the end.
 */
#include "shell/pitch_commands.h"

#include "shell/blocking_job.h"
#include "shell/monitor_commands.h"
#include "voice_pitch/take_contour.h"

#include <filesystem>
#include <memory>
#include <utility>

namespace tonwick {
namespace {

std::unexpected<std::string> pitch_unavailable() {
  return std::unexpected(std::string(unavailable_code(JobFamily::pitch)));
}

// Takes the result of both live and configure, so a page gets the same answer format whether it
// reads the monitor or changes it.
CommandReply live_pitch_reply(const std::expected<LivePitch, std::string>& pitch) {
  if (!pitch) return std::unexpected(pitch.error());
  return serialize_live_pitch(*pitch);
}

// The recorder's phase, read under the application lock and released at once.
std::expected<Phase, std::string> recorder_phase(ApplicationLock& application_lock) {
  auto studio = application_lock.lock();
  if (!studio) return std::unexpected(studio.error());
  return (*studio)->recorder.snapshot().phase;
}

// Clears the analyzer's busy flag once: when the job's body ends, however it
// ends, or when a job that never ran is dropped.
class BusyRelease {
 public:
  explicit BusyRelease(std::shared_ptr<PitchAnalyzer> analyzer) : analyzer_(std::move(analyzer)) {}
  // Leaves the source empty, so of the guards a claim passes through (capture, job, local) only
  // the last one clears the flag. Declaring this constructor also rules out copies.
  BusyRelease(BusyRelease&& other) noexcept : analyzer_(std::move(other.analyzer_)) {}
  BusyRelease& operator=(BusyRelease&&) = delete;
  ~BusyRelease() {
    if (analyzer_) analyzer_->clear_busy();
  }

 private:
  std::shared_ptr<PitchAnalyzer> analyzer_;
};

// The take's audio file, when the take exists outside the Trash.
std::expected<std::filesystem::path, std::string> take_file_of(ApplicationLock& application_lock,
                                                               const std::string& take_id) {
  auto studio = application_lock.lock();
  if (!studio) return pitch_unavailable();
  const Store& store = (*studio)->store;
  if (!store.find_recording(take_id, /*local=*/true)) return pitch_unavailable();
  auto path = store.take_audio_path(take_id);
  if (!path) return pitch_unavailable();
  return std::move(*path);
}

}  // namespace

CommandReply voice_pitch_monitor_live_command(ShellContext& context) {
  return run_blocking_job(context.jobs, JobFamily::pitch, [monitor_lock = context.state.pitch_monitor]() -> CommandReply {
    auto monitor = monitor_lock->lock();
    if (!monitor) return pitch_unavailable();
    return live_pitch_reply((*monitor)->live());
  });
}

CommandReply set_voice_pitch_monitor_command(ShellContext& context, bool enabled, std::string input_id,
                                             std::string caller_label) {
  return run_blocking_job(
      context.jobs, JobFamily::pitch,
      [monitor_lock = context.state.pitch_monitor, &context, enabled, input_id = std::move(input_id),
       caller_label = std::move(caller_label)]() -> CommandReply {
        auto monitor = monitor_lock->lock();
        if (!monitor) return pitch_unavailable();
        // Switching off skips these checks, so it works from a hidden window and during a
        // recording.
        if (enabled) {
          if (!caller_is_visible_main(context.shell, caller_label)) return pitch_unavailable();
          const auto phase = recorder_phase(context.state.studio);
          if (!phase) return pitch_unavailable();
          // Only the recording phase refuses; a recorder in loop_playback, for example, goes on to
          // configure.
          if (*phase == Phase::recording) return std::unexpected(std::string("pitch_recording_in_progress"));
        }
        return live_pitch_reply((*monitor)->configure(enabled, input_id));
      });
}

CommandReply analyze_voice_pitch_command(ShellContext& context, std::string take_id) {
  // Comes before the flag is claimed: a bad id answers "pitch_unavailable" even while another
  // analysis runs, and leaves that analysis's flag alone.
  auto path = take_file_of(context.state.studio, take_id);
  if (!path) return std::unexpected(path.error());
  const auto& analyzer = context.state.pitch_analyzer;
  if (!analyzer->try_set_busy()) return std::unexpected(std::string("pitch_busy"));
  return run_blocking_job(context.jobs, JobFamily::pitch,
                          [analyzer, busy = BusyRelease(analyzer), path = std::move(*path),
                           take_id = std::move(take_id)]() mutable -> CommandReply {
                            // Moved out of the capture so that the flag is cleared when the body
                            // ends, not later when the job object is destroyed. The lambda is
                            // mutable for this move.
                            const BusyRelease release_at_end = std::move(busy);
                            auto contour = analyze_take_pitch(*analyzer, path, take_id);
                            if (!contour) return std::unexpected(contour.error());
                            return serialize_pitch_contour(*contour);
                          });
}

}  // namespace tonwick
