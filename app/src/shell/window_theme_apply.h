#pragma once

// Puts the stored theme on the windows' native parts: the window's theme
// preference in the desktop shell and the colours of its title bar and frame.
// Every failure is ignored; a window keeps what was last set on it.

#include "platform/shell/desktop_shell.h"

#include <string>
#include <string_view>

namespace tonwick {

// Sets the colours for `theme`; `window_is_dark` decides when the theme follows the system.
void apply_title_bar_colors(DesktopShell& shell, std::string_view label, std::string_view theme, bool window_is_dark);

// Sets the window's theme preference, then its colours from the theme the window shows now.
void apply_window_theme(DesktopShell& shell, std::string_view label, std::string_view theme);

// Queues apply_window_theme for every window on the main thread and returns at once.
void apply_theme_to_all_windows(DesktopShell& shell, const std::string& theme);

}  // namespace tonwick
