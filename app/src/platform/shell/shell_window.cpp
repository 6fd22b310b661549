#include "platform/shell/shell_window.h"

#include "platform/shell/asset_scheme.h"
#include "platform/shell/gtk_theme.h"
#include "platform/shell/render_node.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <webkit2/webkit2.h>

#include <cmath>
#include <memory>

namespace tonwick {
namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};

std::int32_t physical(double logical, double scale) { return static_cast<std::int32_t>(std::lround(logical * scale)); }

// A new document replaces the page, unlike a jump to an anchor of the same one.
bool replaces_page(const char* current, const char* next) {
  if (current == nullptr || next == nullptr) return true;
  const std::string_view a(current), b(next);
  if (b.find('#') == std::string_view::npos) return true;
  return a.substr(0, a.find('#')) != b.substr(0, b.find('#'));
}

bool is_navigation_item(WebKitContextMenuItem* item) {
  switch (webkit_context_menu_item_get_stock_action(item)) {
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
      return true;
    default:
      return false;
  }
}

std::optional<Monitor> monitor_of(GdkMonitor* monitor) {
  if (monitor == nullptr) return std::nullopt;
  GdkRectangle area;
  gdk_monitor_get_workarea(monitor, &area);
  const double scale = gdk_monitor_get_scale_factor(monitor);
  return Monitor{.work_area = {{physical(area.x, scale), physical(area.y, scale)},
                               {static_cast<std::uint32_t>(physical(area.width, scale)),
                                static_cast<std::uint32_t>(physical(area.height, scale))}},
                 .scale_factor = scale};
}

// A request from a command carries no event; window managers that prevent
// focus stealing want a real time stamp, which X answers with its own clock.
guint32 request_time(GdkWindow* window) {
  if (const guint32 event_time = gtk_get_current_event_time(); event_time != GDK_CURRENT_TIME) return event_time;
#ifdef GDK_WINDOWING_X11
  if (window != nullptr && GDK_IS_X11_WINDOW(window)) return gdk_x11_get_server_time(window);
#endif
  return GDK_CURRENT_TIME;
}

// Runs `source` at the start of every page and registers the script message handler
// `handler` that it reports to: what the page takes of the keys, for the window's gates.
void install_page_report(WebKitUserContentManager* manager, const std::string& source, std::string_view handler) {
  WebKitUserScript* script = webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  webkit_user_content_manager_register_script_message_handler(manager, std::string(handler).c_str());
}

GtkWidget* make_header_bar() {
  GtkWidget* header = gtk_header_bar_new();
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
  gtk_widget_show(header);
  return header;
}

}  // namespace

std::optional<Monitor> primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  // Without a primary monitor named by the display server, the first one serves.
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  if (primary == nullptr && gdk_display_get_n_monitors(display) > 0) primary = gdk_display_get_monitor(display, 0);
  return monitor_of(primary);
}

ShellWindow::ShellWindow(WindowHost& host, WebKitWebContext* context, const X11KeyRepeatMarks& repeat_marks,
                         std::uint64_t id, const WindowSettings& settings)
    : host_(host),
      id_(id),
      label_(settings.spec.label),
      css_name_("tonwick-window-" + std::to_string(id)),
      repeat_marks_(repeat_marks) {
  const WindowSpec& spec = settings.spec;
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window_, css_name_.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window_), static_cast<int>(std::lround(spec.width)),
                              static_cast<int>(std::lround(spec.height)));
  gtk_window_set_resizable(GTK_WINDOW(window_), spec.resizable ? TRUE : FALSE);
  if (spec.decorations) {
    gtk_window_set_titlebar(GTK_WINDOW(window_), make_header_bar());
  } else {
    gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  }
  // After the header bar, which shows the title only when it is set later.
  gtk_window_set_title(GTK_WINDOW(window_), spec.title.c_str());
  gtk_window_set_keep_above(GTK_WINDOW(window_), spec.always_on_top ? TRUE : FALSE);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), spec.skip_taskbar ? TRUE : FALSE);
  gtk_window_set_skip_pager_hint(GTK_WINDOW(window_), spec.skip_taskbar ? TRUE : FALSE);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  PageBridge::install(content, label_);
  install_page_report(content, key_repeat_report_script(), kKeyRepeatHandlerName);
  install_page_report(content, click_gate_report_script(), kKeyUpHandlerName);
  // A context that allows automation is one a test drives: its pages must be drivable.
  const gboolean automated = webkit_web_context_is_automation_allowed(context);
  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content,
                                       "is-controlled-by-automation", automated, nullptr));
  // Before the click gate's: a key release dropped here never reaches the page,
  // so the click gate must not wait for the page to take it.
  g_signal_connect(view_, "key-press-event", G_CALLBACK(on_key_press), this);
  g_signal_connect(view_, "key-release-event", G_CALLBACK(on_key_release), this);
  click_gate_.emplace(GTK_WIDGET(view_), content);
  // After the click gate, so that it sees each pointer event of the view once, in
  // the order the page gets it (a held event is handed to the view again): the
  // press that the page asks to drag, and its release, are then the last ones it
  // saw. Whether the button is still down it asks the display.
  move_drag_.emplace(GTK_WIDGET(view_), GTK_WINDOW(window_));
  g_object_unref(content);
  if (!has_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view_),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  if (settings.min_width > 0 || settings.min_height > 0) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(std::lround(settings.min_width)),
                                static_cast<int>(std::lround(settings.min_height)));
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  css_ = gtk_css_provider_new();
  gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(css_),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  connect_signals();
  webkit_web_view_load_uri(view_, app_page_uri(spec.route).c_str());
  if (spec.visible) gtk_widget_show(window_);
}

ShellWindow::~ShellWindow() {
  g_signal_handlers_disconnect_by_data(window_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(webkit_web_view_get_user_content_manager(view_), this);
  bridge_.fail_all("the window was closed");
  gtk_style_context_remove_provider_for_screen(gtk_widget_get_screen(window_), GTK_STYLE_PROVIDER(css_));
  g_object_unref(css_);
}

void ShellWindow::connect_signals() {
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(on_destroy), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(on_window_state), this);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "focus-out-event", G_CALLBACK(on_view_focus_out), this);
  WebKitUserContentManager* content = webkit_web_view_get_user_content_manager(view_);
  const std::string message_signal = std::string("script-message-with-reply-received::") + kMessageHandlerName;
  g_signal_connect(content, message_signal.c_str(), G_CALLBACK(on_message), this);
  const std::string repeat_signal = "script-message-received::" + std::string(kKeyRepeatHandlerName);
  g_signal_connect(content, repeat_signal.c_str(), G_CALLBACK(on_repeat_taken), this);
}

GtkWindow* ShellWindow::gtk_window() const { return GTK_WINDOW(window_); }

void ShellWindow::destroy() {
  if (destroying_) return;
  gtk_widget_destroy(window_);  // reports destroyed(), which deletes this window
}

void ShellWindow::show() { gtk_widget_show(window_); }

void ShellWindow::hide() {
  move_drag_->reset();
  gtk_widget_hide(window_);
}

bool ShellWindow::visible() const { return gtk_widget_get_visible(window_) != FALSE; }

void ShellWindow::focus() {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  // A window manager un-minimizes the window it is asked to activate, and a
  // minimized window cannot hold the keyboard focus: a minimized window is
  // left minimized and unfocused.
  if (gdk_window == nullptr || !visible() || minimized()) return;
  gdk_window_focus(gdk_window, request_time(gdk_window));
}

bool ShellWindow::iconified() const {
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  return gdk_window != nullptr && (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

bool ShellWindow::minimized() const { return iconified() && !unminimize_requested_; }

void ShellWindow::minimize() {
  unminimize_requested_ = false;
  gtk_window_iconify(GTK_WINDOW(window_));
}

// The window manager reports the change later (on_window_state): until then
// the window counts as unminimized, so that a focus right after it is given.
void ShellWindow::unminimize() {
  unminimize_requested_ = iconified();
  gtk_window_deiconify(GTK_WINDOW(window_));
}

void ShellWindow::set_keep_above(bool above) { gtk_window_set_keep_above(GTK_WINDOW(window_), above ? TRUE : FALSE); }

void ShellWindow::start_dragging() { move_drag_->request(request_time(gtk_widget_get_window(window_))); }

void ShellWindow::move_to(PhysicalPosition position) {
  const double factor = scale();
  gtk_window_move(GTK_WINDOW(window_), static_cast<int>(std::lround(position.x / factor)),
                  static_cast<int>(std::lround(position.y / factor)));
}

PhysicalPosition ShellWindow::position() const {
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  return {physical(x, scale()), physical(y, scale())};
}

PhysicalSize ShellWindow::size() const {
  int width = 0, height = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
  return {static_cast<std::uint32_t>(std::max(0, physical(width, scale()))),
          static_cast<std::uint32_t>(std::max(0, physical(height, scale())))};
}

double ShellWindow::scale() const { return gtk_widget_get_scale_factor(window_); }

std::optional<Monitor> ShellWindow::monitor() const {
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  GdkMonitor* found = nullptr;
  if (gdk_window != nullptr) {
    found = gdk_display_get_monitor_at_window(display, gdk_window);
  } else {
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
    gtk_window_get_size(GTK_WINDOW(window_), &width, &height);
    found = gdk_display_get_monitor_at_point(display, x + width / 2, y + height / 2);
  }
  return monitor_of(found);
}

void ShellWindow::set_title_bar_colors(const TitleBarColors& colors) {
  const std::string css = title_bar_css(css_name_, colors);
  gtk_css_provider_load_from_data(css_, css.c_str(), static_cast<gssize>(css.size()), nullptr);
}

void ShellWindow::run_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

void ShellWindow::page_leaving() {
  stray_keys_.reset();
  key_repeats_.reset();
  click_gate_->reset();
  move_drag_->reset();
  bridge_.fail_all("the page was reloaded");
  page_.listeners.clear();
}

// A page that fails again and again is loaded again only after a pause
// (page_reload_schedule.h). Answers whether it waits.
bool ShellWindow::load_lost_page_again() {
  page_.reloaded_after_loss = true;
  const PageReloadSchedule::Pause pause = reloads_.page_lost();
  if (pause == PageReloadSchedule::Pause::zero()) {
    webkit_web_view_reload(view_);
    return false;
  }
  page_away_ = true;
  delayed_reload_.start(pause, [this] { webkit_web_view_reload(view_); });
  return true;
}

int ShellWindow::on_delete(GtkWidget*, void*, ShellWindow* self) {
  return self->host_.close_requested(*self) == CloseDecision::allow ? FALSE : TRUE;
}

void ShellWindow::on_destroy(GtkWidget*, ShellWindow* self) {
  self->destroying_ = true;
  self->host_.destroyed(*self);  // deletes self
}

// Runs before the web view's own handler, which queues the event for the page.
int ShellWindow::on_key_press(GtkWidget*, void* event, ShellWindow* self) {
  const auto* key = static_cast<GdkEventKey*>(event);
  const RepeatMark mark = self->repeat_marks_.mark(key->hardware_keycode, key->time);
  if (self->stray_keys_.press(key->hardware_keycode, key->time, mark) == StrayKeyGate::Verdict::drop) return TRUE;
  return self->key_repeats_.press(key->hardware_keycode, key->time) == KeyRepeatGate::Verdict::drop ? TRUE : FALSE;
}

int ShellWindow::on_key_release(GtkWidget*, void* event, ShellWindow* self) {
  const auto* key = static_cast<GdkEventKey*>(event);
  if (self->stray_keys_.release(key->hardware_keycode, key->time) == StrayKeyGate::Verdict::drop) return TRUE;
  self->key_repeats_.release(key->hardware_keycode, key->time);
  return FALSE;
}

int ShellWindow::on_view_focus_out(GtkWidget*, void*, ShellWindow* self) {
  self->stray_keys_.reset();
  self->key_repeats_.reset();
  self->click_gate_->reset();
  self->move_drag_->reset();
  return FALSE;
}

void ShellWindow::on_repeat_taken(void*, void*, ShellWindow* self) { self->key_repeats_.repeat_taken(); }

int ShellWindow::on_focus_in(GtkWidget*, void*, ShellWindow* self) {
  self->host_.focus_changed(*self, true);
  return FALSE;
}

int ShellWindow::on_focus_out(GtkWidget*, void*, ShellWindow* self) {
  self->host_.focus_changed(*self, false);
  return FALSE;
}

int ShellWindow::on_window_state(GtkWidget*, GdkEventWindowState* event, ShellWindow* self) {
  if ((event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) != 0 &&
      (event->new_window_state & GDK_WINDOW_STATE_ICONIFIED) == 0) {
    self->unminimize_requested_ = false;
  }
  return FALSE;
}

int ShellWindow::on_decide_policy(WebKitWebView* view, void* decision_pointer, int type, ShellWindow* self) {
  auto* decision = WEBKIT_POLICY_DECISION(decision_pointer);
  switch (static_cast<WebKitPolicyDecisionType>(type)) {
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);
      return TRUE;
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action =
          webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      // Only the application's own pages are shown; the web UI opens other addresses through the opener.
      if (uri == nullptr || !is_app_uri(uri)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
      }
      if (webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD ||
          replaces_page(webkit_web_view_get_uri(view), uri)) {
        self->page_leaving();
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

void ShellWindow::on_load_changed(WebKitWebView*, int event, ShellWindow* self) {
  if (event != WEBKIT_LOAD_STARTED) return;
  self->delayed_reload_.cancel();  // a page is loaded meanwhile
  self->page_leaving();
  if (self->page_away_) {
    self->page_away_ = false;
    self->host_.page_back(*self);
  }
}

// The engine that ran the page has ended (it crashed, or was killed), and the
// window shows nothing until its page is loaded again.
void ShellWindow::on_web_process_terminated(WebKitWebView*, int, ShellWindow* self) {
  self->page_leaving();
  const bool reload_delayed = self->load_lost_page_again();
  self->host_.page_lost(*self, reload_delayed);
}

int ShellWindow::on_context_menu(WebKitWebView*, void* menu_pointer, void*, void*, ShellWindow*) {
  auto* menu = WEBKIT_CONTEXT_MENU(menu_pointer);
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* item = items; item != nullptr; item = item->next) {
    auto* entry = WEBKIT_CONTEXT_MENU_ITEM(item->data);
    if (is_navigation_item(entry)) webkit_context_menu_remove(menu, entry);
  }
  g_list_free(items);
  return webkit_context_menu_get_n_items(menu) == 0 ? TRUE : FALSE;
}

int ShellWindow::on_message(void*, void* value_pointer, void* reply_pointer, ShellWindow* self) {
  auto* value = JSC_VALUE(value_pointer);
  auto* reply = static_cast<WebKitScriptMessageReply*>(reply_pointer);
  const auto refuse = [reply](const std::string& error) {
    webkit_script_message_reply_return_error_message(reply, error_reply_text(error).c_str());
    return TRUE;
  };
  const char* uri = webkit_web_view_get_uri(self->view_);
  if (uri == nullptr || !is_app_uri(uri)) return refuse("commands are taken only from the application's pages");
  if (!jsc_value_is_string(value)) return refuse("invalid command message: not a text");
  const std::unique_ptr<gchar, GFreeDeleter> text(jsc_value_to_string(value));
  auto message = read_command_message(text.get(), self->label_);
  if (!message) return refuse(message.error());
  const std::uint64_t reply_id = self->bridge_.hold(reply, std::move(message->held));
  self->host_.command(*self, std::move(message->call), reply_id);
  return TRUE;
}

}  // namespace tonwick
