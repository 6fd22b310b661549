#pragma once

// The colours of the windows' native frame, chosen from the stored theme text.

#include <cstdint>
#include <string_view>

namespace tonwick {

// The window's theme preference: only "light" and "dark" (exact bytes) pick one;
// every other text, "system" among them, follows the system.
enum class ThemePreference { light, dark, follow_system };

ThemePreference theme_preference(std::string_view theme);

// The system's high-contrast setting, or a query that failed.
enum class HighContrast { off, on, unknown };

enum class TitleBarScheme { light, dark, system_default };

// High contrast (or not knowing it) keeps the system's own colours; otherwise
// the theme decides, and "follow the system" takes the window's resulting theme.
TitleBarScheme title_bar_scheme(std::string_view theme, bool window_is_dark, HighContrast high_contrast);

inline constexpr std::uint32_t kSystemDefaultColor = 0xFFFFFFFF;

// Colours as 0x00BBGGRR.
struct TitleBarColors {
  bool dark_mode;
  std::uint32_t caption;
  std::uint32_t caption_text;
  std::uint32_t border;

  bool operator==(const TitleBarColors&) const = default;
};

TitleBarColors title_bar_colors(TitleBarScheme scheme);

}  // namespace tonwick
