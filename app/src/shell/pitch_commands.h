#pragma once

// The pitch commands: the live pitch monitor of a microphone and the pitch
// contour of a stored take. Each runs on a task thread and hands its blocking
// work to the job pool as one job; a job that fails answers "pitch_unavailable".
//
// Lock order: the pitch monitor lock, then the application lock (only
// set_voice_pitch_monitor holds both, and the application lock only to read
// the recorder's phase).

#include "platform/shell/command_call.h"
#include "shell/shell_context.h"

#include <string>

namespace tonwick {

CommandReply voice_pitch_monitor_live_command(ShellContext& context);
// Switching on needs a visible "main" and a recorder that is not recording.
CommandReply set_voice_pitch_monitor_command(ShellContext& context, bool enabled, std::string input_id,
                                             std::string caller_label);
// One analysis at a time ("pitch_busy" meanwhile); an unknown, deleted or
// malformed take id answers "pitch_unavailable".
CommandReply analyze_voice_pitch_command(ShellContext& context, std::string take_id);

}  // namespace tonwick
