/*
 * Turns the stored theme text into title-bar colours in two pure steps: the text, the window's
 * current look and the high-contrast state give a scheme, and the scheme gives the colours.
 */
#include "shell/window_theme.h"

namespace tonwick {

ThemePreference theme_preference(std::string_view theme) {
  if (theme == "light") return ThemePreference::light;
  if (theme == "dark") return ThemePreference::dark;
  return ThemePreference::follow_system;
}

TitleBarScheme title_bar_scheme(std::string_view theme, bool window_is_dark, HighContrast high_contrast) {
  // Tested before the theme, so a failed query weighs as much as high contrast: with `unknown`,
  // even "dark" gives system_default.
  if (high_contrast != HighContrast::off) return TitleBarScheme::system_default;
  switch (theme_preference(theme)) {
    case ThemePreference::light: return TitleBarScheme::light;
    case ThemePreference::dark: return TitleBarScheme::dark;
    case ThemePreference::follow_system: break;
  }
  return window_is_dark ? TitleBarScheme::dark : TitleBarScheme::light;
}

TitleBarColors title_bar_colors(TitleBarScheme scheme) {
  switch (scheme) {
    // Blue comes first in these numbers: 0xF5F7F7 is blue F5, green F7, red F7.
    case TitleBarScheme::light: return {.dark_mode = false, .caption = 0xF5F7F7, .caption_text = 0x171717, .border = 0xE7E7E7};
    case TitleBarScheme::dark: return {.dark_mode = true, .caption = 0x1F2020, .caption_text = 0xF3F5F5, .border = 0x3A3C3C};
    case TitleBarScheme::system_default: break;
  }
  return {.dark_mode = false,
          .caption = kSystemDefaultColor,
          .caption_text = kSystemDefaultColor,
          .border = kSystemDefaultColor};
}

}  // namespace tonwick
