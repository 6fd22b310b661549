#pragma once

// The six synchronous commands: each takes the application lock for its own
// studio call only and answers JSON text. They run on the studio lane, one at
// a time in the order the pages sent them.

#include "platform/shell/command_call.h"
#include "shell/shell_context.h"
#include "studio/audio_files.h"

#include <string_view>

namespace tonwick {

// A named studio operation from the web UI; re-themes every window after a
// settings change that touched the theme, once the lock is released.
CommandReply operate_command(ShellContext& context, std::string_view name, const Json& args);
// The two halves of an operation that asks the user for a file (audio_files.h),
// each under the application lock: what to ask, then the operation with the
// answer. The long work of the second half stops when the program ends.
std::expected<FileQuestion, std::string> file_question_command(AppState& state, std::string_view name,
                                                               const Json& args);
CommandReply chosen_file_command(AppState& state, std::string_view name, const Json& args,
                                 const std::optional<std::filesystem::path>& chosen);
CommandReply overview_command(AppState& state);
CommandReply live_snapshot_command(AppState& state);
CommandReply record_action_command(AppState& state, std::string_view action);
// "mini_window_required" unless `caller_label` is the mini window's.
CommandReply mini_record_action_command(AppState& state, std::string_view action, std::string_view caller_label);
// The recorder's live pitch; "pitch_unavailable" when the application lock is poisoned.
CommandReply voice_pitch_live_command(AppState& state);

}  // namespace tonwick
