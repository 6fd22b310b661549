#pragma once

// What the application does before the program restarts (after an update): a
// take still being recorded, from either window, is finished and saved as
// closing the window finishes a mini take, and a shadowing run is interrupted
// as when the window loses the focus. Nothing of a take is left to the end of
// the process, which a restart reaches without closing the windows.

#include "shell/shell_context.h"

#include <expected>
#include <functional>
#include <string>

namespace tonwick {

using RestartReady = std::function<void(std::expected<void, std::string>)>;

// Runs on the studio lane and returns at once; `ready` gets, on that lane,
// success or the error that kept the take from being saved.
void finish_take_before_restart(ShellContext& context, RestartReady ready);

}  // namespace tonwick
