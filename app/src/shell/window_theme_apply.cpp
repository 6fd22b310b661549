/*
 * Puts the stored theme on windows through the desktop shell, directly for one window or by tasks
 * queued on the main thread for all of them.
 */
#include "shell/window_theme_apply.h"

#include "shell/window_theme.h"

namespace tonwick {

void apply_title_bar_colors(DesktopShell& shell, std::string_view label, std::string_view theme, bool window_is_dark) {
  const TitleBarScheme scheme = title_bar_scheme(theme, window_is_dark, shell.high_contrast());
  (void)shell.set_title_bar_colors(label, title_bar_colors(scheme));
}

void apply_window_theme(DesktopShell& shell, std::string_view label, std::string_view theme) {
  (void)shell.set_theme(label, theme_preference(theme));
  // Read back after the preference is set, since a theme that follows the system takes its scheme
  // from what the window shows; no answer counts as light.
  const auto shown = shell.theme(label);
  const bool dark = shown && *shown == WindowThemeKind::dark;
  apply_title_bar_colors(shell, label, theme, dark);
}

void apply_theme_to_all_windows(DesktopShell& shell, const std::string& theme) {
  // Each task owns copies of its label and theme, but only refers to the shell, which must outlive
  // it.
  for (const std::string& label : shell.window_labels()) {
    (void)shell.post_to_main([&shell, label, theme] { apply_window_theme(shell, label, theme); });
  }
}

}  // namespace tonwick
