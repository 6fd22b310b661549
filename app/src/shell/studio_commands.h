#pragma once

// The six synchronous commands: each takes the application lock for its own
// studio call only and answers JSON text. They run on the studio lane, one at
// a time in the order the pages sent them.

#include "platform/shell/command_call.h"
#include "shell/shell_context.h"

#include <string_view>

namespace tonwick {

// A named studio operation from the web UI; re-themes every window after a
// settings change that touched the theme, once the lock is released.
CommandReply operate_command(ShellContext& context, std::string_view name, const Json& args);
CommandReply overview_command(AppState& state);
CommandReply live_snapshot_command(AppState& state);
CommandReply record_action_command(AppState& state, std::string_view action);
// "mini_window_required" unless `caller_label` is the mini window's.
CommandReply mini_record_action_command(AppState& state, std::string_view action, std::string_view caller_label);
// The recorder's live pitch; "pitch_unavailable" when the application lock is poisoned.
CommandReply voice_pitch_live_command(AppState& state);

}  // namespace tonwick
