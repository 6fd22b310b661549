// Stand-ins for the command table and the window-event handler until their own
// sources join this library: no command is known, every close is allowed.

#include "shell/command_table.h"
#include "shell/window_events.h"

namespace tonwick {

bool invoke_command(ShellContext&, CommandCall, CommandReplyFn) { return false; }

CloseDecision on_window_event(ShellContext&, std::string_view, const WindowEvent&) { return CloseDecision::allow; }

}  // namespace tonwick
