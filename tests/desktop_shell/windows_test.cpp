/*
 * Drives the windows of GtkDesktopShell on a real display and checks what GTK, the window manager
 * and the recorded events say of them. Requests go through on_worker or straight to the shell, and
 * their answers are compared at once. Effects that depend on the window manager or the main loop
 * come later, so the tests poll for them with pump_until. The GTK settings are shared by the whole
 * process, so a test that changes them affects those after it.
 */
#include "desktop_shell/shell_fixture.h"

#include "platform/shell/main_thread.h"
#include "shell/application.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tonwick::testing_support {
namespace {

// Hidden unless asked otherwise. The size test counts on the 300 by 200 given here.
WindowSpec spec(std::string label, bool visible = false) {
  return WindowSpec{.label = std::move(label), .route = "", .title = "Test", .width = 300, .height = 200,
                    .visible = visible};
}

// False for a missing window too, so it can be polled at any time.
bool mapped(GtkDesktopShell& shell, std::string_view label) {
  ShellWindow* window = shell.find_window(label);
  return window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window->gtk_window())) != FALSE;
}

// A window has no GdkWindow until it is realized, and until then the answer is false. If `state`
// holds several flags, one of them is enough.
bool window_state(GtkDesktopShell& shell, std::string_view label, GdkWindowState state) {
  ShellWindow* window = shell.find_window(label);
  GdkWindow* gdk_window = window != nullptr ? gtk_widget_get_window(GTK_WIDGET(window->gtk_window())) : nullptr;
  return gdk_window != nullptr && (gdk_window_get_state(gdk_window) & state) != 0;
}

using ShellWindows = ShellTest;

TEST_F(ShellWindows, HiddenWindowStaysHiddenUntilShown) {
  open_window(spec("main"));
  // The answer is a value or an error. Comparing it with false rules out the error as well,
  // whereas a plain truth test would only tell whether there is a value.
  EXPECT_EQ(shell->is_visible("main"), false);
  EXPECT_FALSE(mapped(*shell, "main"));
  EXPECT_EQ(on_worker([&] { return shell->show("main"); }), WindowResult{});
  EXPECT_TRUE(pump_until([&] { return mapped(*shell, "main"); }));
  EXPECT_EQ(shell->is_visible("main"), true);
  EXPECT_EQ(on_worker([&] { return shell->hide("main"); }), WindowResult{});
  EXPECT_EQ(shell->is_visible("main"), false);
}

TEST_F(ShellWindows, AlwaysOnTopWindowSitsWherePlaced) {
  open_window(spec("mini"));
  // Both requests come before the window is first shown, so they must be kept until it is mapped.
  // The second position below moves a window that is already on the display.
  EXPECT_EQ(on_worker([&] { return shell->set_always_on_top("mini", true); }), WindowResult{});
  EXPECT_EQ(on_worker([&] { return shell->set_position("mini", {140, 160}); }), WindowResult{});
  ASSERT_EQ(shell->show("mini"), WindowResult{});
  EXPECT_TRUE(pump_until([&] { return window_state(*shell, "mini", GDK_WINDOW_STATE_ABOVE); }));
  EXPECT_TRUE(pump_until([&] { return shell->outer_position("mini") == PhysicalPosition{140, 160}; }))
      << shell->outer_position("mini")->x << "," << shell->outer_position("mini")->y;
  EXPECT_EQ(on_worker([&] { return shell->set_position("mini", {400, 300}); }), WindowResult{});
  EXPECT_TRUE(pump_until([&] { return shell->outer_position("mini") == PhysicalPosition{400, 300}; }));
}

TEST_F(ShellWindows, ReportsSizeScaleAndTheMonitorsWorkArea) {
  open_window(spec("main"));
  // The outer size equals the size asked for: no frame is added around the window.
  EXPECT_EQ(on_worker([&] { return shell->outer_size("main"); }), (PhysicalSize{300, 200}));
  EXPECT_EQ(on_worker([&] { return shell->scale_factor("main"); }), 1.0);
  const auto monitor = on_worker([&] { return shell->current_monitor("main"); });
  // Two layers: the operation may fail, and a successful answer may still hold no monitor. Both
  // are checked before the work area is read.
  ASSERT_TRUE(monitor.has_value() && monitor->has_value());
  EXPECT_EQ((*monitor)->work_area, (PhysicalRect{{0, 0}, {1280, 900}}));
  // An error becomes "no monitor" here, which can't equal the monitor found above, so it fails the
  // test as well.
  EXPECT_EQ(shell->primary_monitor("main").value_or(std::nullopt), *monitor);
}

TEST_F(ShellWindows, OperationsOnAMissingWindowAnswerAnError) {
  const std::string error = "window not found: nowhere";
  EXPECT_EQ(on_worker([&] { return shell->show("nowhere"); }), std::unexpected(error));
  EXPECT_EQ(shell->is_visible("nowhere"), std::unexpected(error));
  EXPECT_EQ(shell->emit("nowhere", "e", "p"), std::unexpected(error));
  // A plain question with a plain answer: a missing window is no error here.
  EXPECT_FALSE(shell->window_exists("nowhere"));
}

TEST_F(ShellWindows, AfterShutDownOperationsAnswerAtOnce) {
  open_window(spec("main"));
  shell->shut_down();
  EXPECT_FALSE(shell->window_exists("main"));
  // The jthread joins at the end of the test, while this thread runs no main loop. A call that
  // still waited for the main thread would hang here instead of answering.
  std::jthread worker([&] {
    EXPECT_EQ(shell->show("main"), std::unexpected(std::string(kShellStopped)));
    EXPECT_FALSE(shell->post_to_main([] {}));
  });
}

TEST_F(ShellWindows, LabelsAreUnique) {
  open_window(spec("main"));
  // The refused window leaves the first one in place, as the single label below shows.
  EXPECT_EQ(shell->build_window(spec("main")), std::unexpected(std::string("a window labelled main already exists")));
  EXPECT_EQ(on_worker([&] { return shell->window_labels(); }), std::vector<std::string>{"main"});
}

TEST_F(ShellWindows, CloseRequestAsksTheApplication) {
  open_window(spec("main", true));
  set_close_decision(CloseDecision::prevent);
  // GTK delivers the close request from the main loop, not within this call, hence the polling.
  gtk_window_close(shell->find_window("main")->gtk_window());
  ASSERT_TRUE(pump_until([&] {
    // One copy of the events, so that the iterator found and the end belong to the same vector.
    const auto seen = events();
    return std::ranges::find(seen, std::pair{std::string("main"), WindowEventKind::close_requested}) != seen.end();
  }));
  // The request was reported, yet the window stays, because the decision was to prevent the close.
  EXPECT_TRUE(shell->window_exists("main"));

  set_close_decision(CloseDecision::allow);
  gtk_window_close(shell->find_window("main")->gtk_window());
  EXPECT_TRUE(pump_until([&] { return !shell->window_exists("main"); }));
  EXPECT_EQ(events().back(), (std::pair{std::string("main"), WindowEventKind::destroyed}));
}

TEST_F(ShellWindows, DestroyClosesWithoutAsking) {
  open_window(spec("mini", true));
  EXPECT_EQ(on_worker([&] { return shell->destroy("mini"); }), WindowResult{});
  // The window is gone once destroy has answered; there is no polling here, unlike after a close
  // request.
  EXPECT_FALSE(shell->window_exists("mini"));
  const auto seen = events();
  EXPECT_EQ(std::ranges::count(seen, std::pair{std::string("mini"), WindowEventKind::close_requested}), 0);
  EXPECT_EQ(seen.back(), (std::pair{std::string("mini"), WindowEventKind::destroyed}));
}

TEST_F(ShellWindows, FocusIsReported) {
  open_window(spec("main", true));
  open_window(spec("mini", true));
  // Both windows must be on the display before the focus is asked for.
  ASSERT_TRUE(pump_until([&] { return mapped(*shell, "main") && mapped(*shell, "mini"); }));
  EXPECT_EQ(on_worker([&] { return shell->set_focus("main"); }), WindowResult{});
  EXPECT_TRUE(pump_until([&] {
    const auto seen = events();
    return !seen.empty() && seen.back() == std::pair{std::string("main"), WindowEventKind::focus_gained};
  }));
}

// A second start of the program, answered as the running program answers it,
// leaves a minimized "main" minimized; the mini window's way back (show,
// unminimize, focus) brings it back with the focus.
TEST_F(ShellWindows, SecondStartLeavesAMinimizedMainMinimized) {
  open_window(spec("main", true));
  open_window(spec("mini", true));
  ASSERT_TRUE(pump_until([&] { return mapped(*shell, "main") && mapped(*shell, "mini"); }));
  ASSERT_EQ(on_worker([&] { return shell->minimize("main"); }), WindowResult{});
  ASSERT_TRUE(pump_until([&] { return window_state(*shell, "main", GDK_WINDOW_STATE_ICONIFIED); }));

  on_worker([&] {
    single_instance_callback(*shell, {"Tonwick"});
    return true;
  });
  // The window manager takes requests in order: once it has minimized "mini"
  // too, it has taken whatever the second start asked of "main".
  EXPECT_EQ(on_worker([&] { return shell->minimize("mini"); }), WindowResult{});
  ASSERT_TRUE(pump_until([&] { return window_state(*shell, "mini", GDK_WINDOW_STATE_ICONIFIED); }));
  EXPECT_TRUE(window_state(*shell, "main", GDK_WINDOW_STATE_ICONIFIED));

  // "main" may have gained the focus when it opened. Only events from this index on count below:
  // with five recorded so far, the search starts at index 5.
  const std::size_t earlier = events().size();
  EXPECT_EQ(on_worker([&] { return shell->show("main"); }), WindowResult{});
  EXPECT_EQ(on_worker([&] { return shell->unminimize("main"); }), WindowResult{});
  // Before the window manager reports it, so that the focus that follows is asked for.
  EXPECT_FALSE(shell->find_window("main")->minimized());
  EXPECT_EQ(on_worker([&] { return shell->set_focus("main"); }), WindowResult{});
  EXPECT_TRUE(pump_until([&] {
    const auto seen = events();
    return !window_state(*shell, "main", GDK_WINDOW_STATE_ICONIFIED) &&
           std::find(seen.begin() + static_cast<std::ptrdiff_t>(earlier), seen.end(),
                     std::pair{std::string("main"), WindowEventKind::focus_gained}) != seen.end();
  }));
}

TEST_F(ShellWindows, ThemePreferenceAndTheDesktopsTheme) {
  open_window(spec("main"));
  GtkSettings* settings = gtk_settings_get_default();
  // Fixes a light theme first, so that the answers don't depend on the theme of the desktop
  // running the test.
  g_object_set(settings, "gtk-theme-name", "Adwaita", nullptr);
  EXPECT_EQ(shell->theme("main"), WindowThemeKind::light);
  EXPECT_EQ(on_worker([&] { return shell->set_theme("main", ThemePreference::dark); }), WindowResult{});
  EXPECT_EQ(shell->theme("main"), WindowThemeKind::dark);
  gboolean dark = FALSE;
  // The preference must also reach GTK's own setting, which the widgets are drawn by.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
  EXPECT_TRUE(dark);
  // Drops the dark preference again. Otherwise the window would be dark already, and the switch of
  // the desktop's theme below would prove nothing.
  EXPECT_EQ(shell->set_theme("main", ThemePreference::follow_system), WindowResult{});
  EXPECT_EQ(shell->theme("main"), WindowThemeKind::light);

  // The desktop switches to a dark theme: the window hears of it and follows.
  g_object_set(settings, "gtk-theme-name", "Adwaita-dark", nullptr);
  EXPECT_TRUE(pump_until([&] {
    const auto seen = events();
    return std::ranges::find(seen, std::pair{std::string("main"), WindowEventKind::theme_changed}) != seen.end();
  }));
  EXPECT_EQ(shell->theme("main"), WindowThemeKind::dark);
  EXPECT_EQ(shell->high_contrast(), HighContrast::off);
  g_object_set(settings, "gtk-theme-name", "HighContrast", nullptr);
  EXPECT_EQ(on_worker([&] { return shell->high_contrast(); }), HighContrast::on);
  // Puts the light theme back for the tests that follow in this process.
  g_object_set(settings, "gtk-theme-name", "Adwaita", nullptr);
}

TEST_F(ShellWindows, TitleBarColoursReachTheHeaderBar) {
  open_window(spec("main", true));
  GtkWidget* header = gtk_window_get_titlebar(shell->find_window("main")->gtk_window());
  ASSERT_NE(header, nullptr);
  // Colours are written 0xBBGGRR, red in the lowest byte. The caption 0x1F2020 therefore has red
  // 0x20, green 0x20 and blue 0x1F, as checked below.
  const TitleBarColors dark{.dark_mode = true, .caption = 0x1F2020, .caption_text = 0xF3F5F5, .border = 0x3A3C3C};
  EXPECT_EQ(on_worker([&] { return shell->set_title_bar_colors("main", dark); }), WindowResult{});
  // GTK allocates the colour it returns here, and the caller must free it.
  GdkRGBA* background = nullptr;
  gtk_style_context_get(gtk_widget_get_style_context(header), GTK_STATE_FLAG_NORMAL, "background-color", &background,
                        nullptr);
  ASSERT_NE(background, nullptr);
  // GdkRGBA channels run from 0 to 1: 0x20 is 32, stored as about 0.1255. Rounding keeps a product
  // just below 32 from being cut to 31.
  EXPECT_EQ(std::lround(background->red * 255), 0x20);
  EXPECT_EQ(std::lround(background->green * 255), 0x20);
  EXPECT_EQ(std::lround(background->blue * 255), 0x1F);
  gdk_rgba_free(background);
}

}  // namespace
}  // namespace tonwick::testing_support
