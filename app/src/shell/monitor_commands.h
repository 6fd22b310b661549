#pragma once

// The microphone monitor and device test commands. Each runs on a task thread
// and hands its blocking work to the job pool as one job; a job that fails
// answers "monitor_unavailable".

#include "platform/audio/audio_host.h"
#include "platform/shell/command_call.h"
#include "shell/shell_context.h"

#include <string>
#include <string_view>

namespace tonwick {

// Audio devices start only for "main" while it is shown: the caller is exactly
// "main" and the shell answers that it is visible. A failed query counts as no.
bool caller_is_visible_main(DesktopShell& shell, std::string_view caller_label);

CommandReply mic_monitor_devices_command(ShellContext& context);
CommandReply test_audio_device_command(ShellContext& context, DeviceDirection direction, std::string device_id,
                                       std::string_view caller_label);
CommandReply mic_monitor_status_command(ShellContext& context);
CommandReply set_mic_monitor_command(ShellContext& context, bool enabled, std::string input_id, std::string output_id,
                                     std::string caller_label);

}  // namespace tonwick
