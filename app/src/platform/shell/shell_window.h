#pragma once

// One window of the GTK shell: a GtkWindow hosting a WebKitWebView that shows
// a page of the application's own scheme, with the page bridge, the gate of
// the keys that went down before the view had the focus, the gate of the key
// repeats passed on to the page, the gate that holds a click back
// until the keys typed before it have reached the page, the move by the
// pointer that the page asks for, the window's theme preference and
// header-bar colours. Main thread only.

#include "platform/shell/desktop_shell.h"
#include "platform/shell/glib_timeout.h"
#include "platform/shell/key_repeat_gate.h"
#include "platform/shell/page_bridge.h"
#include "platform/shell/page_reload_schedule.h"
#include "platform/shell/shell_commands.h"
#include "platform/shell/stray_key_gate.h"
#include "platform/shell/view_click_gate.h"
#include "platform/shell/view_move_drag.h"
#include "platform/shell/x11_key_repeat_marks.h"

#include <cstdint>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkCssProvider GtkCssProvider;
typedef struct _GdkEventWindowState GdkEventWindowState;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace tonwick {

class ShellWindow;

// What a window reports to the shell that owns it.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  virtual CloseDecision close_requested(ShellWindow& window) = 0;
  // The window is going away; the host deletes it here.
  virtual void destroyed(ShellWindow& window) = 0;
  virtual void focus_changed(ShellWindow& window, bool gained) = 0;
  // The window lost its page (desktop_shell.h: page_lost); the window loads it again
  // itself, at once or after a pause (`reload_delayed`).
  virtual void page_lost(ShellWindow& window, bool reload_delayed) = 0;
  // The page lost with `reload_delayed` is being loaded again.
  virtual void page_back(ShellWindow& window) = 0;
  // The page called `call`; the host answers it through complete_reply(reply_id, ...).
  virtual void command(ShellWindow& window, CommandCall call, std::uint64_t reply_id) = 0;
};

struct WindowSettings {
  WindowSpec spec;
  double min_width = 0;  // logical pixels of the page's area; 0: none
  double min_height = 0;
};

// The display's primary monitor (the first one when none is marked primary).
std::optional<Monitor> primary_monitor();

class ShellWindow {
 public:
  // `repeat_marks` (the display's marks on key presses) must outlive the window.
  ShellWindow(WindowHost& host, WebKitWebContext* context, const X11KeyRepeatMarks& repeat_marks, std::uint64_t id,
              const WindowSettings& settings);
  // Does not destroy the GtkWindow: destroy() does, which reports destroyed().
  ~ShellWindow();
  ShellWindow(const ShellWindow&) = delete;
  ShellWindow& operator=(const ShellWindow&) = delete;

  std::uint64_t id() const { return id_; }
  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const;
  WebKitWebView* web_view() const { return view_; }
  // What the shell keeps for the page the window shows.
  PageState& page() { return page_; }

  void destroy();
  void show();
  void hide();
  bool visible() const;
  // Gives the window the keyboard focus unless it is hidden or minimized.
  void focus();
  // Minimized as the window manager last reported it, unless unminimize() was asked since.
  bool minimized() const;
  void minimize();
  void unminimize();
  void set_keep_above(bool above);
  // Moves the window with the pointer once the primary button, pressed on the
  // page, is dragged past the desktop's threshold, or by the distance of such a
  // drag that ended before this request came (move_drag_gate.h).
  void start_dragging();
  void move_to(PhysicalPosition position);
  PhysicalPosition position() const;
  PhysicalSize size() const;
  double scale() const;
  std::optional<Monitor> monitor() const;

  ThemePreference theme_preference() const { return theme_; }
  void set_theme_preference(ThemePreference theme) { theme_ = theme; }
  void set_title_bar_colors(const TitleBarColors& colors);

  // Delivers `script` to the page (see page_bridge.h for the scripts).
  void run_script(const std::string& script);
  bool complete_reply(std::uint64_t reply_id, const CommandReply& reply) { return bridge_.complete(reply_id, reply); }
  std::size_t pending_replies() const { return bridge_.pending(); }
  std::size_t replies_as_changes() const { return bridge_.replies_as_changes(); }

 private:
  void connect_signals();
  bool iconified() const;  // as the window manager last reported it
  void page_leaving();
  bool load_lost_page_again();
  static int on_delete(GtkWidget*, void*, ShellWindow* self);
  static void on_destroy(GtkWidget*, ShellWindow* self);
  static int on_focus_in(GtkWidget*, void*, ShellWindow* self);
  static int on_focus_out(GtkWidget*, void*, ShellWindow* self);
  static int on_window_state(GtkWidget*, GdkEventWindowState* event, ShellWindow* self);
  static int on_key_press(GtkWidget*, void* event, ShellWindow* self);
  static int on_key_release(GtkWidget*, void* event, ShellWindow* self);
  static int on_view_focus_out(GtkWidget*, void*, ShellWindow* self);
  static void on_repeat_taken(void* manager, void* result, ShellWindow* self);
  static int on_decide_policy(WebKitWebView*, void* decision, int type, ShellWindow* self);
  static void on_load_changed(WebKitWebView*, int event, ShellWindow* self);
  static void on_web_process_terminated(WebKitWebView*, int reason, ShellWindow* self);
  static int on_context_menu(WebKitWebView*, void* menu, void* event, void* hit, ShellWindow* self);
  static int on_message(void* manager, void* value, void* reply, ShellWindow* self);

  WindowHost& host_;
  std::uint64_t id_;
  std::string label_;
  std::string css_name_;  // the GtkWindow's widget name, for its header-bar CSS
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  GtkCssProvider* css_ = nullptr;
  ThemePreference theme_ = ThemePreference::follow_system;
  PageBridge bridge_;
  const X11KeyRepeatMarks& repeat_marks_;
  StrayKeyGate stray_keys_;
  KeyRepeatGate key_repeats_;
  std::optional<ViewClickGate> click_gate_;  // made with the view
  std::optional<ViewMoveDrag> move_drag_;    // made with the view, after the click gate
  PageState page_;
  PageReloadSchedule reloads_{system_monotonic_clock()};
  GlibTimeout delayed_reload_;  // a lost page's reload after a pause
  bool page_away_ = false;       // a lost page's reload waits (or has not started yet)
  bool destroying_ = false;
  bool unminimize_requested_ = false;  // asked since the window manager last reported it minimized
};

}  // namespace tonwick
