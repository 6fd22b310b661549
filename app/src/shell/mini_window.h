#pragma once

// The mini window: a small always-on-top window with the record controls.
// None of these holds the application lock while it works on a window.

#include "platform/shell/command_call.h"
#include "shell/shell_context.h"

#include <expected>
#include <string>
#include <string_view>

namespace tonwick {

inline constexpr std::string_view kMiniWindowLabel = "mini";
inline constexpr std::string_view kMainWindowLabel = "main";

// Builds the mini window on first use, places it, themes it, shows and focuses it and minimizes "main".
std::expected<void, std::string> open_mini_window(ShellContext& context);
// Finishes a mini take still recording, brings "main" back and hides the mini window.
std::expected<void, std::string> close_mini_window(ShellContext& context);
// Under the application lock: finishes the take that belongs to the mini window, if it is recording.
std::expected<void, std::string> finish_mini_take_on_close(ShellContext& context);
// Shows, unminimizes and focuses "main" when it exists.
std::expected<void, std::string> focus_main_window(ShellContext& context);
// Sends "mini-error" with `text` to the mini window and shows it; dropped when there is no mini window.
void emit_mini_error(ShellContext& context, std::string_view text);

// The command "floating_window": "show", "hide", "restore", "drag", "up", "down", "left", "right".
// Runs on a task thread; answers "null" or an error text.
CommandReply floating_window(ShellContext& context, std::string_view action, std::string_view caller_label);

}  // namespace tonwick
