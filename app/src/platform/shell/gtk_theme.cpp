/*
 * Tracks whether the desktop is dark and switches GTK's program-wide dark preference without
 * mistaking that switch for a desktop change. The constructor records the preference as found,
 * then listens to the two GTK settings that decide the theme. Notifications pass through
 * on_setting() to settings_changed(), which calls back only when the resulting dark or light value
 * differs from the last one reported. The destructor puts the recorded preference back.
 */
#include "platform/shell/gtk_theme.h"

#include "util/ascii.h"

#include <gtk/gtk.h>

#include <cstdio>
#include <memory>

namespace tonwick {
namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};

// g_object_get hands out a copy of the string that the caller must free; a null name becomes an
// empty string.
std::string theme_name(GtkSettings* settings) {
  gchar* name = nullptr;
  g_object_get(settings, "gtk-theme-name", &name, nullptr);
  const std::unique_ptr<gchar, GFreeDeleter> owned(name);
  return name != nullptr ? std::string(name) : std::string();
}

bool prefers_dark(GtkSettings* settings) {
  gboolean dark = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  return dark != FALSE;
}

bool contains_ignoring_case(std::string_view text, std::string_view part) {
  if (part.size() > text.size()) return false;
  for (std::size_t at = 0; at + part.size() <= text.size(); ++at) {
    if (equal_ignoring_ascii_case(text.substr(at, part.size()), part)) return true;
  }
  return false;
}

// "Adwaita-dark", "Yaru-dark", "Adwaita:dark".
bool name_is_dark(std::string_view name) {
  return contains_ignoring_case(name, "-dark") || contains_ignoring_case(name, ":dark");
}

// Red is the lowest byte, so 0x00332211 becomes "#112233". The buffer holds exactly the "#", six
// digits and the terminating zero.
std::string css_color(std::uint32_t bgr) {
  char text[8];
  std::snprintf(text, sizeof text, "#%02x%02x%02x", bgr & 0xFFu, (bgr >> 8) & 0xFFu, (bgr >> 16) & 0xFFu);
  return text;
}

}  // namespace

GtkTheme::GtkTheme(std::function<void(WindowThemeKind)> changed)
    : changed_(std::move(changed)), settings_(gtk_settings_get_default()) {
  // Read before show() can alter the setting, since this is the value to restore at the end. The
  // theme derived from it is the baseline for later reports.
  system_prefers_dark_ = prefers_dark(settings_);
  reported_ = system_theme();
  handlers_[0] = g_signal_connect(settings_, "notify::gtk-theme-name", G_CALLBACK(on_setting), this);
  handlers_[1] = g_signal_connect(settings_, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(on_setting), this);
}

GtkTheme::~GtkTheme() {
  // Disconnected first, so restoring the preference below does not call back into an object being
  // destroyed.
  for (const unsigned long handler : handlers_) {
    if (handler != 0) g_signal_handler_disconnect(settings_, handler);
  }
  // The program's preference ends with it.
  if (prefers_dark(settings_) != system_prefers_dark_) {
    g_object_set(settings_, "gtk-application-prefer-dark-theme", system_prefers_dark_ ? TRUE : FALSE, nullptr);
  }
}

WindowThemeKind GtkTheme::system_theme() const {
  // Either sign is enough: "Adwaita-dark" counts as dark even when the preference is off. The
  // recorded preference is used, not the current one, which show() may have changed.
  return system_prefers_dark_ || name_is_dark(theme_name(settings_)) ? WindowThemeKind::dark : WindowThemeKind::light;
}

HighContrast GtkTheme::high_contrast() const {
  return contains_ignoring_case(theme_name(settings_), "HighContrast") ? HighContrast::on : HighContrast::off;
}

void GtkTheme::show(WindowThemeKind theme) {
  const gboolean dark = theme == WindowThemeKind::dark ? TRUE : FALSE;
  if (prefers_dark(settings_) == (dark != FALSE)) return;
  // GTK notifies during g_object_set itself, so the flag covers exactly the program's own change,
  // and on_setting() leaves system_prefers_dark_ as it was.
  applying_ = true;
  g_object_set(settings_, "gtk-application-prefer-dark-theme", dark, nullptr);
  applying_ = false;
}

void GtkTheme::on_setting(GtkSettings*, void* spec, GtkTheme* self) {
  if (self->applying_) return;
  // A new theme name says nothing about the preference, so only a notification for the preference
  // itself updates the recorded value.
  if (std::string_view(G_PARAM_SPEC(spec)->name) == "gtk-application-prefer-dark-theme") {
    self->system_prefers_dark_ = prefers_dark(self->settings_);
  }
  self->settings_changed();
}

void GtkTheme::settings_changed() {
  const WindowThemeKind now = system_theme();
  // Going from "Adwaita-dark" to "Yaru-dark" changes the setting but not the outcome, and is not
  // reported.
  if (now == reported_) return;
  reported_ = now;
  if (changed_) changed_(now);
}

std::string title_bar_css(std::string_view window_name, const TitleBarColors& colors) {
  // One system default among the three colours is enough to give no CSS at all; they are never
  // applied in part.
  if (colors.caption == kSystemDefaultColor || colors.caption_text == kSystemDefaultColor ||
      colors.border == kSystemDefaultColor) {
    return {};
  }
  // The id selector matches the GTK widget name, so the window must carry `window_name` as its
  // widget name.
  const std::string selector = "window#" + std::string(window_name) + " headerbar";
  const std::string text = css_color(colors.caption_text);
  return selector + " { background-image: none; background-color: " + css_color(colors.caption) +
         "; color: " + text + "; border-color: " + css_color(colors.border) + "; box-shadow: none; }\n" + selector +
         " .title, " + selector + " button { color: " + text + "; }\n";
}

}  // namespace tonwick
