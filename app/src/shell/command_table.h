#pragma once

// The fifteen commands of the web UI. The shell's main thread hands every call
// here; nothing runs on it: argument errors are answered at once, the
// synchronous studio commands run one after another on the studio lane, the
// others as tasks that hand their blocking work to the job pool.

#include "platform/shell/command_call.h"
#include "shell/shell_context.h"

namespace tonwick {

// Answers `call` through `reply` (exactly once, possibly later, on any thread).
// False, with `reply` untouched, when the name is none of the fifteen.
bool invoke_command(ShellContext& context, CommandCall call, CommandReplyFn reply);

}  // namespace tonwick
