#pragma once

// A desktop shell without a screen, for tests and the headless test host. It
// keeps the state of every window as a real shell would (visible, minimized,
// focused, position, theme, colours), records every operation, and has a main
// thread of its own that runs posted work and delivers window events to the
// application's handler. Tests script monitors, the desktop theme and failures.

#include "platform/shell/desktop_shell.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

namespace tonwick {

struct FakeWindow {
  WindowSpec spec;
  bool visible = false;
  bool minimized = false;
  bool focused = false;
  bool always_on_top = false;
  PhysicalPosition position;
  double scale_factor = 1.0;
  std::optional<Monitor> monitor;  // the monitor it is on
  ThemePreference theme_preference = ThemePreference::follow_system;
  std::optional<TitleBarColors> title_bar_colors;
  int drags = 0;
};

// An event that was sent to a window's page.
struct EmittedEvent {
  std::string label;
  std::string event;
  std::string payload;
  bool operator==(const EmittedEvent&) const = default;
};

struct FakeShellOptions {
  // The window "main" as the shell creates it at start: hidden, 1180 x 800.
  bool create_main = true;
  // The monitor every window starts on, and the primary monitor.
  std::optional<Monitor> monitor = Monitor{{{0, 0}, {1920, 1040}}, 1.0};
  WindowThemeKind system_theme = WindowThemeKind::light;
  HighContrast high_contrast = HighContrast::off;
};

class FakeDesktopShell final : public DesktopShell {
 public:
  explicit FakeDesktopShell(FakeShellOptions options = {});
  // Stops the main thread; work still queued is dropped.
  ~FakeDesktopShell() override;
  FakeDesktopShell(const FakeDesktopShell&) = delete;
  FakeDesktopShell& operator=(const FakeDesktopShell&) = delete;

  // The application's handlers; events and commands before this are dropped or refused.
  void set_handlers(ShellHandlers handlers);

  // --- DesktopShell
  bool post_to_main(std::function<void()> work) override;
  std::vector<std::string> window_labels() override;
  bool window_exists(std::string_view label) override;
  WindowResult build_window(const WindowSpec& spec) override;
  WindowResult destroy(std::string_view label) override;
  WindowResult show(std::string_view label) override;
  WindowResult hide(std::string_view label) override;
  WindowResult set_focus(std::string_view label) override;
  WindowResult minimize(std::string_view label) override;
  WindowResult unminimize(std::string_view label) override;
  WindowResult set_always_on_top(std::string_view label, bool on_top) override;
  WindowResult start_dragging(std::string_view label) override;
  WindowResult set_position(std::string_view label, PhysicalPosition position) override;
  std::expected<bool, std::string> is_visible(std::string_view label) override;
  std::expected<PhysicalPosition, std::string> outer_position(std::string_view label) override;
  std::expected<PhysicalSize, std::string> outer_size(std::string_view label) override;
  std::expected<double, std::string> scale_factor(std::string_view label) override;
  std::expected<std::optional<Monitor>, std::string> current_monitor(std::string_view label) override;
  std::expected<std::optional<Monitor>, std::string> primary_monitor(std::string_view label) override;
  WindowResult set_theme(std::string_view label, ThemePreference preference) override;
  std::expected<WindowThemeKind, std::string> theme(std::string_view label) override;
  HighContrast high_contrast() override;
  WindowResult set_title_bar_colors(std::string_view label, const TitleBarColors& colors) override;
  WindowResult emit(std::string_view label, std::string_view event, std::string_view payload) override;

  // --- driving the fake from a test
  // Delivers `event` to the handler on the main thread and waits for it. An
  // allowed close destroys the window (which delivers "destroyed" in turn).
  CloseDecision fire(std::string_view label, const WindowEvent& event);
  // A page's command call, handed to the handler on the main thread; waits for
  // the answer (nullopt: the application has no such command).
  std::optional<CommandReply> call(CommandCall call);
  // A second launch handing over `arguments`.
  void second_launch(std::vector<std::string> arguments);
  // Waits until the main thread has run everything posted so far.
  void drain();

  // The operations so far, one text each, such as "show main" or "set_theme mini dark".
  std::vector<std::string> operations() const;
  void clear_operations();
  std::vector<EmittedEvent> emitted() const;
  // The events emitted after the first `count`, as soon as there are any; none
  // when `timeout` passes or `stop` is requested first.
  std::vector<EmittedEvent> emitted_after(std::size_t count, std::chrono::milliseconds timeout,
                                          std::stop_token stop);
  std::optional<FakeWindow> window(std::string_view label) const;
  // The next operation `operation` ("show", "is_visible", ...) on `label` fails with `error`.
  void fail_next(std::string_view operation, std::string_view label, std::string error);
  void set_system_theme(WindowThemeKind theme);
  void set_high_contrast(HighContrast high_contrast);
  // Moves a window to another monitor (nullopt: none known), or sets the primary one.
  void set_monitor(std::string_view label, std::optional<Monitor> monitor);
  void set_primary_monitor(std::optional<Monitor> monitor);
  void set_scale_factor(std::string_view label, double scale_factor);
  // The user moves the window, as by dragging it.
  void move_by_user(std::string_view label, PhysicalPosition position);
  // True once no window is left (the real shell would end its main loop).
  bool no_windows_left() const;

 private:
  using Lock = std::unique_lock<std::mutex>;

  // Records the operation and answers the scripted failure, if any.
  std::optional<std::string> begin(const Lock& lock, std::string_view operation, std::string_view label,
                                   std::string_view detail = {});
  FakeWindow* find(const Lock& lock, std::string_view label);
  WindowResult change(std::string_view operation, std::string_view label, std::string_view detail,
                      const std::function<void(FakeWindow&)>& apply);
  template <typename T>
  std::expected<T, std::string> query(std::string_view operation, std::string_view label,
                                      const std::function<T(FakeWindow&)>& read);
  void run_main_thread(std::stop_token stop);
  // Runs `work` on the main thread and waits for it; runs it here when already on it.
  void run_on_main(const std::function<void()>& work);

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  FakeShellOptions options_;
  std::map<std::string, FakeWindow, std::less<>> windows_;
  std::optional<Monitor> primary_;
  std::vector<std::string> operations_;
  std::vector<EmittedEvent> emitted_;
  std::map<std::pair<std::string, std::string>, std::deque<std::string>> failures_;
  ShellHandlers handlers_;
  std::deque<std::function<void()>> main_queue_;
  bool main_busy_ = false;
  std::thread::id main_thread_id_;
  std::jthread main_thread_;
};

}  // namespace tonwick
