/*
 * Answers the microphone monitor and device test commands by packing a request into a job of the
 * monitor family and sending its result back as serialized text. Listing and testing devices use
 * the shared audio host, while status and configuration take the monitor lock inside their job, so
 * a status never shows a change half made. A device test, or switching the monitor on, must first
 * pass the visible "main" check.
 */
#include "shell/monitor_commands.h"

#include "mic_monitor/device_test.h"
#include "mic_monitor/devices/audio_endpoints.h"
#include "shell/blocking_job.h"
#include "shell/mini_window.h"

#include <utility>

namespace tonwick {
namespace {

std::unexpected<std::string> monitor_unavailable() {
  return std::unexpected(std::string(unavailable_code(JobFamily::monitor)));
}

}  // namespace

bool caller_is_visible_main(DesktopShell& shell, std::string_view caller_label) {
  if (caller_label != kMainWindowLabel) return false;
  const auto visible = shell.is_visible(kMainWindowLabel);
  return visible && *visible;
}

CommandReply mic_monitor_devices_command(ShellContext& context) {
  // The job holds its own share of the audio host, which keeps the host alive until the device
  // list is read.
  return run_blocking_job(context.jobs, JobFamily::monitor, [host = context.audio_host]() -> CommandReply {
    auto lists = list_monitor_devices(*host);
    if (!lists) return std::unexpected(lists.error());
    return serialize_device_lists(*lists);
  });
}

CommandReply test_audio_device_command(ShellContext& context, DeviceDirection direction, std::string device_id,
                                       std::string_view caller_label) {
  // Decided before a job is queued, so the borrowed caller label is not needed once the job runs.
  if (!caller_is_visible_main(context.shell, caller_label)) return monitor_unavailable();
  return run_blocking_job(context.jobs, JobFamily::monitor,
                          [host = context.audio_host, direction, device_id = std::move(device_id)]() -> CommandReply {
                            auto result = run_device_test(*host, direction, device_id);
                            if (!result) return std::unexpected(result.error());
                            return serialize_device_test_result(*result);
                          });
}

CommandReply mic_monitor_status_command(ShellContext& context) {
  return run_blocking_job(context.jobs, JobFamily::monitor, [monitor_lock = context.state.mic_monitor]() -> CommandReply {
    auto monitor = monitor_lock->lock();
    if (!monitor) return monitor_unavailable();
    return serialize_mic_monitor_status((*monitor)->status());
  });
}

CommandReply set_mic_monitor_command(ShellContext& context, bool enabled, std::string input_id, std::string output_id,
                                     std::string caller_label) {
  return run_blocking_job(
      context.jobs, JobFamily::monitor,
      [monitor_lock = context.state.mic_monitor, &shell = context.shell, enabled, input_id = std::move(input_id),
       output_id = std::move(output_id), caller_label = std::move(caller_label)]() -> CommandReply {
        // Held until the reply is built. An exception that unwinds past this guard poisons the
        // lock, and later status and set calls then answer the unavailable code.
        auto monitor = monitor_lock->lock();
        // Visibility is asked only with the lock held, so "main" being hidden while this job
        // waited still refuses a start.
        if (!monitor) return monitor_unavailable();
        // Switching off is allowed from any window, also while "main" is hidden.
        if (enabled && !caller_is_visible_main(shell, caller_label)) return monitor_unavailable();
        auto status = (*monitor)->configure(enabled, input_id, output_id);
        if (!status) return std::unexpected(status.error());
        return serialize_mic_monitor_status(*status);
      });
}

}  // namespace tonwick
