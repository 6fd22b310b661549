#pragma once

// The desktop's theme as GTK tells it, and the program's own dark or light
// preference: GTK's dark variant is one setting for the whole program
// ("gtk-application-prefer-dark-theme"), which the web views' colour-scheme
// media queries follow too. The desktop's own theme is what that setting
// was before the program changed it, or a theme whose name marks it dark.
// Main thread only.

#include "platform/shell/desktop_shell.h"

#include <functional>
#include <string>

typedef struct _GtkSettings GtkSettings;

namespace tonwick {

class GtkTheme {
 public:
  // `changed` receives the desktop's new theme whenever it changes.
  explicit GtkTheme(std::function<void(WindowThemeKind)> changed);
  ~GtkTheme();
  GtkTheme(const GtkTheme&) = delete;
  GtkTheme& operator=(const GtkTheme&) = delete;

  WindowThemeKind system_theme() const;
  // On when the GTK theme's name says high contrast ("HighContrast", "HighContrastInverse").
  HighContrast high_contrast() const;
  // Shows the program in `theme`; not reported as a change of the desktop's theme.
  void show(WindowThemeKind theme);

 private:
  static void on_setting(GtkSettings* settings, void* spec, GtkTheme* self);
  void settings_changed();

  std::function<void(WindowThemeKind)> changed_;
  GtkSettings* settings_ = nullptr;
  bool system_prefers_dark_ = false;
  bool applying_ = false;
  WindowThemeKind reported_ = WindowThemeKind::light;
  unsigned long handlers_[2] = {0, 0};
};

// CSS that gives the header bar of the window named `window_name` the colours
// `colors` (0x00BBGGRR); empty for the system's default colours.
std::string title_bar_css(std::string_view window_name, const TitleBarColors& colors);

}  // namespace tonwick
