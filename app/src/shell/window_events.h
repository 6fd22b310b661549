#pragma once

// The application's one window-event listener: the close rules of "main" and
// "mini" (which are also the program's shut-down), the monitors' stop when
// "main" goes away, finishing a mini take, interrupting a shadowing run on
// focus loss, releasing the take that a lost page held, stopping what a window
// plays while its page is away for a while, and the title-bar colours on focus
// and theme changes.
//
// Called on the shell's main thread, which must never wait for the application
// lock: studio work is handed to the studio lane, and a close that depends on
// it is prevented first and carried out (by destroying the windows) afterwards.

#include "platform/shell/desktop_shell.h"
#include "shell/shell_context.h"

#include <string_view>

namespace tonwick {

CloseDecision on_window_event(ShellContext& context, std::string_view label, const WindowEvent& event);

// The event that tells "main" its close was refused because a take could not
// be saved; the payload is the error text. Its page offers to quit anyway.
inline constexpr std::string_view kTakeUnsavedEvent = "take-unsaved";

// Ends the program as closing "main" does when the program ends with it: file
// dialogs cancelled, long work abandoned, the take being recorded finished and
// saved, then both windows closed. On the shell's main thread.
void end_program(ShellContext& context);

// Stops the pitch monitor and then the microphone monitor on the job pool; returns at once.
void stop_monitors_in_background(ShellContext& context);

}  // namespace tonwick
