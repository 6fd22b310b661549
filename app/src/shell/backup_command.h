#pragma once

// The command that copies the whole library into a new folder the user picks.
// The folder picker runs with no lock held; the copy runs as one job that
// holds the application lock from the busy check to the end, so the library
// cannot change meanwhile. A job that fails answers "backup_unavailable".

#include "platform/shell/command_call.h"
#include "shell/shell_context.h"

#include <string_view>

namespace tonwick {

// The new folder's path as a JSON string, or null when the picker was cancelled.
CommandReply backup_recordings_command(ShellContext& context, std::string_view caller_label);

}  // namespace tonwick
