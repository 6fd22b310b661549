#pragma once

// What the application does before the program ends or restarts: a take still
// being recorded, from either window, is finished and saved as if the user had
// stopped it, without playing it, and a shadowing run is interrupted as when
// the window loses the focus. Nothing recorded is left to the end of the
// process, which a restart or a signal reaches without closing the windows.

#include "shell/shell_context.h"

#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace tonwick {

using RestartReady = std::function<void(std::expected<void, std::string>)>;

// Runs on the studio lane and returns at once; `ready` gets, on that lane,
// success or the error that kept the take from being saved.
void finish_take_before_restart(ShellContext& context, RestartReady ready);

// Runs on the studio lane, after the work queued there, and waits for it: what
// the end of the program loses, one line for each take that could not be
// saved (or the reason the take being recorded could not be finished). For the
// end of the program, once the windows are gone and nothing queued waits for
// the main thread any more.
std::expected<void, std::vector<std::string>> finish_take_before_exit(ShellContext& context);

// Gives up the takes kept because they could not be saved, once the user chose
// to quit without them: one line for each, saying what is lost. Under the
// application lock.
std::vector<std::string> give_up_unsaved_takes(Studio& studio);

}  // namespace tonwick
