#pragma once

// The desktop shell as the application sees it: native windows, each known by
// its label ("main", "mini"), hosting the web UI. Backends: the GTK/WebKitGTK
// shell of the desktop program and fake_desktop_shell.cpp (recording, for tests
// and the headless test host).
//
// Contract for every backend:
// - The shell owns one main thread, which runs the windows and nothing else.
//   It never waits on the application lock, so a command holding that lock
//   (a backup, a file dialog) cannot freeze the windows.
// - Window operations and queries may be called from any thread. They are
//   carried out on the main thread; a caller on another thread waits for the
//   answer. A failure answers the shell's text for it; a window that does not
//   exist answers an error text too.
// - post_to_main queues work for the main thread and returns at once.
// - Window events reach the application's handler on the main thread (see
//   shell/window_events.h); commands reach its command handler on the main
//   thread, which hands them to workers (see shell/command_table.h).

#include "platform/shell/command_call.h"
#include "shell/window_theme.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

// A rectangle in physical pixels.
struct PhysicalRect {
  PhysicalPosition position;
  PhysicalSize size;
  bool operator==(const PhysicalRect&) const = default;
};

struct Monitor {
  PhysicalRect work_area;  // the monitor without panels and docks
  double scale_factor = 1.0;
  bool operator==(const Monitor&) const = default;
};

enum class WindowThemeKind { light, dark };

// How a window is built. Sizes are logical pixels.
struct WindowSpec {
  std::string label;
  std::string route;  // the page's path inside the web UI, without the leading "/"
  std::string title;
  double width = 0;
  double height = 0;
  bool resizable = true;
  bool maximizable = true;
  bool decorations = true;
  bool always_on_top = false;
  bool skip_taskbar = false;
  bool shadow = true;
  bool visible = true;
};

using WindowResult = std::expected<void, std::string>;

// What happens to a window, as the application's window-event handler receives it.
// page_lost: the window's page is gone (the engine that ran it ended: a crash, or
// killed) and with it whatever it held; the shell loads the page again, at once
// or, for a page lost again and again, after a pause.
// page_back: the page of a page_lost whose reload waited is being loaded again.
enum class WindowEventKind { close_requested, destroyed, focus_gained, focus_lost, theme_changed, page_lost, page_back };

struct WindowEvent {
  WindowEventKind kind = WindowEventKind::focus_gained;
  WindowThemeKind system_theme = WindowThemeKind::light;  // theme_changed only: the desktop's new theme
  bool reload_delayed = false;  // page_lost only: the page comes back after a pause, not at once
};

// The handler's answer to a close request; ignored for every other event.
enum class CloseDecision { allow, prevent };

// What the application registers with the shell before its main loop starts.
// Every handler is called on the main thread.
struct ShellHandlers {
  // Every event of every window.
  std::function<CloseDecision(std::string_view label, const WindowEvent& event)> window_event;
  // A second launch of the program handed its arguments (the program path first) to this one.
  std::function<void(const std::vector<std::string>& arguments)> second_instance;
  // A page called a command: false when the application has no command of that
  // name (the shell then answers it itself); otherwise `reply` is called once, later.
  std::function<bool(CommandCall call, CommandReplyFn reply)> command;
};

class DesktopShell {
 public:
  virtual ~DesktopShell() = default;

  // Queues `work` for the main thread; false when the main loop has ended.
  virtual bool post_to_main(std::function<void()> work) = 0;

  // The labels of every web view window that exists now.
  virtual std::vector<std::string> window_labels() = 0;
  virtual bool window_exists(std::string_view label) = 0;
  virtual WindowResult build_window(const WindowSpec& spec) = 0;
  // Closes and destroys the window without asking it first (no close request).
  virtual WindowResult destroy(std::string_view label) = 0;

  virtual WindowResult show(std::string_view label) = 0;
  virtual WindowResult hide(std::string_view label) = 0;
  // Gives the window the keyboard focus; a hidden or minimized window is left as it is.
  virtual WindowResult set_focus(std::string_view label) = 0;
  virtual WindowResult minimize(std::string_view label) = 0;
  virtual WindowResult unminimize(std::string_view label) = 0;
  virtual WindowResult set_always_on_top(std::string_view label, bool on_top) = 0;
  // Moves the window with the pointer as a title bar does: once the primary
  // button, pressed on the window, is dragged past the desktop's threshold. Asked
  // once the button is up, it moves the window by the distance of a drag past
  // the threshold, and nothing after a click (and succeeds).
  virtual WindowResult start_dragging(std::string_view label) = 0;
  virtual WindowResult set_position(std::string_view label, PhysicalPosition position) = 0;

  virtual std::expected<bool, std::string> is_visible(std::string_view label) = 0;
  virtual std::expected<PhysicalPosition, std::string> outer_position(std::string_view label) = 0;
  virtual std::expected<PhysicalSize, std::string> outer_size(std::string_view label) = 0;
  virtual std::expected<double, std::string> scale_factor(std::string_view label) = 0;
  // The monitor the window is on, and the primary monitor; nothing when there is none.
  virtual std::expected<std::optional<Monitor>, std::string> current_monitor(std::string_view label) = 0;
  virtual std::expected<std::optional<Monitor>, std::string> primary_monitor(std::string_view label) = 0;

  // The window's theme preference (follow_system: the desktop's own), and the theme it shows now.
  virtual WindowResult set_theme(std::string_view label, ThemePreference preference) = 0;
  virtual std::expected<WindowThemeKind, std::string> theme(std::string_view label) = 0;
  // The desktop's high-contrast setting.
  virtual HighContrast high_contrast() = 0;
  // Colours of the window's own title bar and frame.
  virtual WindowResult set_title_bar_colors(std::string_view label, const TitleBarColors& colors) = 0;

  // Sends the event `event` with the text `payload` to the page of the window.
  virtual WindowResult emit(std::string_view label, std::string_view event, std::string_view payload) = 0;
};

}  // namespace tonwick
