#pragma once

// The desktop shell over GTK 3 and WebKitGTK 4.1. The thread that creates it
// (after gtk_init) is the main thread: it runs GTK's default main context, the
// windows and nothing else. Window operations from other threads are queued
// for it while the caller waits; on the main thread they run directly.
//
// Every window shows a page of the application's own scheme
// "tonwick://app/<route>" (asset_scheme.h), served from the embedded web
// files; a page may not navigate anywhere else. Pages call commands through
// window.__TONWICK_SHELL__ (page_bridge.js): the shell's own "plugin:"
// commands are answered here against the grant (shell_commands.h); every
// other command goes to ShellHandlers::command, and its reply is completed on
// the main thread whenever it arrives.

#include "config/app_config.h"
#include "platform/shell/desktop_shell.h"
#include "platform/shell/shell_commands.h"
#include "platform/shell/shell_window.h"
#include "platform/shell/web_assets.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>

typedef struct _GMainLoop GMainLoop;

namespace tonwick {

class AssetSchemeRegistration;
class AutomationHook;
class GtkTheme;
class MainThread;

struct GtkShellOptions {
  const WebAssetBundle* assets = nullptr;  // must outlive the shell
  // The policy of every HTML page, before the bundle's inline-script hashes are added.
  std::string content_security_policy;
  PermissionGrant grant;
  ShellServices services;
  // Where the pages' storage lives; nothing: in memory only, gone at the end.
  std::optional<std::filesystem::path> web_data_folder;
  // The application icon of every window, PNG files of several sizes (app_icon.h), if any.
  const WebAssetBundle* app_icon = nullptr;
  // The window created at once (the application's "main"), if any.
  std::optional<WindowSettings> first_window;
  // Lets a WebDriver client drive the first window (automation.h); for tests only.
  bool allow_automation = false;
};

// The settings of a configured window.
WindowSettings window_settings(const WindowConfig& config);

class GtkDesktopShell final : public DesktopShell, private WindowHost {
 public:
  explicit GtkDesktopShell(GtkShellOptions options);
  // Destroys every window left (its pending replies answered with an error); main thread only.
  ~GtkDesktopShell() override;
  GtkDesktopShell(const GtkDesktopShell&) = delete;
  GtkDesktopShell& operator=(const GtkDesktopShell&) = delete;

  // The application's handlers; events before this are dropped and commands refused.
  void set_handlers(ShellHandlers handlers);
  // Runs the main loop until quit() or until the last window is gone. Main thread only.
  void run();
  // Ends run(); from any thread.
  void quit();
  // After run(): from now on window operations answer kShellStopped at once
  // instead of waiting for a main loop that no longer runs; the handlers are
  // dropped and the windows destroyed. Main thread only; the destructor does it too.
  void shut_down();
  // A second launch of the program handed over its arguments; from any thread.
  void deliver_second_instance(std::vector<std::string> arguments);
  // Sends a JSON message into the page's message channel `channel` (page_bridge.js).
  WindowResult send_to_channel(std::string_view label, std::uint64_t channel, std::string_view json_message);

  // Main thread only: the native window of `label`, for dialogs and tests.
  ShellWindow* find_window(std::string_view label);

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

 private:
  // --- WindowHost
  CloseDecision close_requested(ShellWindow& window) override;
  void destroyed(ShellWindow& window) override;
  void focus_changed(ShellWindow& window, bool gained) override;
  void page_lost(ShellWindow& window, bool reload_delayed) override;
  void page_back(ShellWindow& window) override;
  void command(ShellWindow& window, CommandCall call, std::uint64_t reply_id) override;

  WindowResult open_window(const WindowSettings& settings);
  void allow_automation();
  void window_event(const std::string& label, const WindowEvent& event);
  void system_theme_changed(WindowThemeKind theme);
  void complete_reply(std::uint64_t window_id, std::uint64_t reply_id, const CommandReply& reply);
  // A reply completed on the main thread, from any thread; dropped once the shell has stopped.
  CommandReplyFn later_reply(std::uint64_t window_id, std::uint64_t reply_id);
  // Messages into the page of the window `window_id` (while it exists), from any thread.
  ChannelSend channel_to(std::uint64_t window_id);
  WindowThemeKind shown_theme(const ShellWindow& window) const;
  // Runs `operation` on the window `label` on the main thread.
  template <typename T, typename F>
  std::expected<T, std::string> with_window(std::string_view label, F operation);
  WindowResult change(std::string_view label, const std::function<void(ShellWindow&)>& apply);

  GtkShellOptions options_;
  std::shared_ptr<MainThread> main_;
  std::unique_ptr<AssetSchemeRegistration> scheme_;
  std::unique_ptr<AutomationHook> automation_;
  std::unique_ptr<GtkTheme> theme_;
  X11KeyRepeatMarks repeat_marks_;  // before the windows, which look the marks up
  std::map<std::uint64_t, std::unique_ptr<ShellWindow>> windows_;
  std::uint64_t next_window_id_ = 1;
  ShellHandlers handlers_;
  GMainLoop* loop_ = nullptr;
  bool quitting_ = false;
};

}  // namespace tonwick
