/*
 * Runs the application's windows on GTK and WebKitGTK, stored under a numeric id and addressed by
 * label. Calls by label go through `main_`, find the window and act on it there. In the other
 * direction `ShellWindow` reports to the methods that take a window, which pass events and page
 * commands to the application's handlers. Answers that come later return through `main_` with the
 * window's id. `windows_`, `handlers_` and `loop_` have no lock, so code that touches them must
 * stay on the main thread.
 */
#include "platform/shell/gtk_desktop_shell.h"

#include "platform/shell/app_icon.h"
#include "platform/shell/asset_scheme.h"
#include "platform/shell/automation.h"
#include "platform/shell/gtk_theme.h"
#include "platform/shell/main_thread.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <utility>

namespace tonwick {

// The web context every window shares: the application's scheme and the pages' storage.
class AssetSchemeRegistration {
 public:
  AssetSchemeRegistration(AssetScheme scheme, const std::optional<std::filesystem::path>& data_folder)
      : scheme_(std::move(scheme)) {
    if (data_folder) {
      const std::string data = (*data_folder / "data").string();
      const std::string cache = (*data_folder / "cache").string();
      // The property list ends with nullptr, and the two strings are named variables so that their
      // text lives through the call.
      WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
          "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
      context_ = webkit_web_context_new_with_website_data_manager(manager);
      // The context holds its own reference to the manager, so this gives up only the one from its
      // creation.
      g_object_unref(manager);
    } else {
      // An ephemeral context keeps the pages' storage in memory, so nothing is left on disk when
      // no folder is given.
      context_ = webkit_web_context_new_ephemeral();
    }
    // Done while the context has no web view yet, so the first page can already load through the
    // scheme.
    register_asset_scheme(context_, scheme_);
  }
  // Gives up the reference taken at creation. Copying is disabled because two owners would release
  // it twice.
  ~AssetSchemeRegistration() { g_object_unref(context_); }
  AssetSchemeRegistration(const AssetSchemeRegistration&) = delete;
  AssetSchemeRegistration& operator=(const AssetSchemeRegistration&) = delete;

  WebKitWebContext* context() const { return context_; }

 private:
  AssetScheme scheme_;
  WebKitWebContext* context_ = nullptr;
};

namespace {

std::string not_found(std::string_view label) { return "window not found: " + std::string(label); }

}  // namespace

// Separates what `WindowSpec` can express from the minimum size, which only `WindowSettings` has.
// Windows opened through `build_window` leave the minimum at its default.
WindowSettings window_settings(const WindowConfig& config) {
  return WindowSettings{.spec = WindowSpec{.label = config.label, .route = config.route, .title = config.title,
                                           .width = config.width, .height = config.height, .visible = config.visible},
                        .min_width = config.min_width,
                        .min_height = config.min_height};
}

// The order matters: automation and windows take their web context from `scheme_`, and
// `shown_theme` reads `theme_`, so both exist before the first window opens. Windows are opened
// here directly, not through `main_`, so construct the shell on the main thread. `options_.assets`
// must not be null.
GtkDesktopShell::GtkDesktopShell(GtkShellOptions options)
    : options_(std::move(options)), main_(std::make_shared<MainThread>()) {
  AssetScheme scheme{.bundle = options_.assets,
                     .content_security_policy =
                         policy_with_script_hashes(options_.content_security_policy, options_.assets->script_hashes)};
  scheme_ = std::make_unique<AssetSchemeRegistration>(std::move(scheme), options_.web_data_folder);
  theme_ = std::make_unique<GtkTheme>([this](WindowThemeKind theme) { system_theme_changed(theme); });
  if (options_.allow_automation) allow_automation();
  if (options_.app_icon != nullptr) set_app_icon(*options_.app_icon);
  // The result can be ignored: the one error `open_window` returns is a label in use, and there
  // are no windows yet.
  if (options_.first_window) (void)open_window(*options_.first_window);
}

GtkDesktopShell::~GtkDesktopShell() { shut_down(); }

void GtkDesktopShell::allow_automation() {
  // The lambda looks the window up at the time of the request instead of keeping a pointer,
  // because the first window may have been destroyed since. It then answers null, as it does when
  // no first window was configured.
  automation_ = std::make_unique<AutomationHook>(scheme_->context(), "Tonwick", [this]() -> WebKitWebView* {
    ShellWindow* first = options_.first_window ? find_window(options_.first_window->spec.label) : nullptr;
    return first != nullptr ? first->web_view() : nullptr;
  });
}

// Stops `main_` first, then clears the handlers, so the windows destroyed last report to nobody.
// The loop relies on `destroy` leading to `destroyed`, which erases the entry; a window that
// stayed in the map would keep it running forever.
void GtkDesktopShell::shut_down() {
  main_->stop();
  handlers_ = {};
  while (!windows_.empty()) windows_.begin()->second->destroy();
}

void GtkDesktopShell::set_handlers(ShellHandlers handlers) {
  (void)main_->call([&] {
    // The lambda may capture by reference because `call` hands back its result, so it has finished
    // when `call` returns.
    handlers_ = std::move(handlers);
    return true;
  });
}

void GtkDesktopShell::run() {
  // With no window left nothing would reach `destroyed` to end the loop, and after an earlier
  // `quit` there is nothing to wait for.
  if (quitting_ || windows_.empty()) return;
  loop_ = g_main_loop_new(nullptr, FALSE);
  g_main_loop_run(loop_);
  g_main_loop_unref(loop_);
  // `quit` and `destroyed` test this pointer, so it must not keep pointing at the released loop.
  loop_ = nullptr;
}

void GtkDesktopShell::quit() {
  (void)main_->post([this] {
    // Remembers the request for the case that no loop is running yet; `run` then returns at once.
    // Ending the loop leaves the windows open until `shut_down`.
    quitting_ = true;
    if (loop_ != nullptr) g_main_loop_quit(loop_);
  });
}

// Posted without waiting, so the arguments are moved into the closure. Without a handler they are
// dropped.
void GtkDesktopShell::deliver_second_instance(std::vector<std::string> arguments) {
  (void)main_->post([this, arguments = std::move(arguments)] {
    if (handlers_.second_instance) handlers_.second_instance(arguments);
  });
}

WindowResult GtkDesktopShell::send_to_channel(std::string_view label, std::uint64_t channel,
                                              std::string_view json_message) {
  return change(label, [&](ShellWindow& window) { window.run_script(channel_delivery_script(channel, json_message)); });
}

// Searches by label because the map is keyed by id. At most one window matches, since
// `open_window` refuses a label in use. The pointer is good only until that window is destroyed.
ShellWindow* GtkDesktopShell::find_window(std::string_view label) {
  for (auto& [id, window] : windows_) {
    if (window->label() == label) return window.get();
  }
  return nullptr;
}

// Two errors can come back: the outer one when `main_` could not make the call, the inner one when
// no window has the label. Both reach the caller as the same kind of text. `operation` runs at
// most once, and not at all after an error.
template <typename T, typename F>
std::expected<T, std::string> GtkDesktopShell::with_window(std::string_view label, F operation) {
  auto answer = main_->call([&]() -> std::expected<T, std::string> {
    ShellWindow* window = find_window(label);
    if (window == nullptr) return std::unexpected(not_found(label));
    if constexpr (std::is_void_v<T>) {
      // The window is not touched after this, because `operation` may be the one that destroys it.
      operation(*window);
      return {};
    } else {
      return operation(*window);
    }
  });
  if (!answer) return std::unexpected(std::move(answer.error()));
  return std::move(*answer);
}

WindowResult GtkDesktopShell::change(std::string_view label, const std::function<void(ShellWindow&)>& apply) {
  return with_window<void>(label, apply);
}

bool GtkDesktopShell::post_to_main(std::function<void()> work) { return main_->post(std::move(work)); }

std::vector<std::string> GtkDesktopShell::window_labels() {
  auto labels = main_->call([this] {
    std::vector<std::string> found;
    for (const auto& [id, window] : windows_) found.push_back(window->label());
    return found;
  });
  // When the call cannot be made the list is empty, so an empty answer does not prove that there
  // are no windows.
  return labels.value_or(std::vector<std::string>{});
}

bool GtkDesktopShell::window_exists(std::string_view label) {
  return main_->call([&] { return find_window(label) != nullptr; }).value_or(false);
}

// The nested result keeps a failed call apart from a refused label; both come out as one
// `WindowResult`.
WindowResult GtkDesktopShell::build_window(const WindowSpec& spec) {
  auto built = main_->call([&] { return open_window(WindowSettings{.spec = spec}); });
  if (!built) return std::unexpected(std::move(built.error()));
  return *built;
}

WindowResult GtkDesktopShell::open_window(const WindowSettings& settings) {
  if (find_window(settings.spec.label) != nullptr) {
    return std::unexpected("a window labelled " + settings.spec.label + " already exists");
  }
  // Ids are not reused, though a label may be after its window is gone. A late reply for window 3
  // therefore cannot reach a newer window with the same label, which has a higher id.
  const std::uint64_t id = next_window_id_++;
  // The window enters the map only after its constructor has returned, so a lookup made during
  // construction does not find it.
  windows_.emplace(id, std::make_unique<ShellWindow>(static_cast<WindowHost&>(*this), scheme_->context(),
                                                      repeat_marks_, id, settings));
  return {};
}

WindowResult GtkDesktopShell::destroy(std::string_view label) {
  return change(label, [](ShellWindow& window) { window.destroy(); });
}

WindowResult GtkDesktopShell::show(std::string_view label) {
  return change(label, [](ShellWindow& window) { window.show(); });
}

WindowResult GtkDesktopShell::hide(std::string_view label) {
  return change(label, [](ShellWindow& window) { window.hide(); });
}

WindowResult GtkDesktopShell::set_focus(std::string_view label) {
  return change(label, [](ShellWindow& window) { window.focus(); });
}

WindowResult GtkDesktopShell::minimize(std::string_view label) {
  return change(label, [](ShellWindow& window) { window.minimize(); });
}

WindowResult GtkDesktopShell::unminimize(std::string_view label) {
  return change(label, [](ShellWindow& window) { window.unminimize(); });
}

WindowResult GtkDesktopShell::set_always_on_top(std::string_view label, bool on_top) {
  return change(label, [on_top](ShellWindow& window) { window.set_keep_above(on_top); });
}

WindowResult GtkDesktopShell::start_dragging(std::string_view label) {
  return change(label, [](ShellWindow& window) { window.start_dragging(); });
}

WindowResult GtkDesktopShell::set_position(std::string_view label, PhysicalPosition position) {
  return change(label, [position](ShellWindow& window) { window.move_to(position); });
}

std::expected<bool, std::string> GtkDesktopShell::is_visible(std::string_view label) {
  return with_window<bool>(label, [](ShellWindow& window) { return window.visible(); });
}

std::expected<PhysicalPosition, std::string> GtkDesktopShell::outer_position(std::string_view label) {
  return with_window<PhysicalPosition>(label, [](ShellWindow& window) { return window.position(); });
}

std::expected<PhysicalSize, std::string> GtkDesktopShell::outer_size(std::string_view label) {
  return with_window<PhysicalSize>(label, [](ShellWindow& window) { return window.size(); });
}

std::expected<double, std::string> GtkDesktopShell::scale_factor(std::string_view label) {
  return with_window<double>(label, [](ShellWindow& window) { return window.scale(); });
}

std::expected<std::optional<Monitor>, std::string> GtkDesktopShell::current_monitor(std::string_view label) {
  return with_window<std::optional<Monitor>>(label, [](ShellWindow& window) { return window.monitor(); });
}

// The label serves only to check that the window exists. The namespace is spelled out because the
// plain name would find this method instead of the free function.
std::expected<std::optional<Monitor>, std::string> GtkDesktopShell::primary_monitor(std::string_view label) {
  return with_window<std::optional<Monitor>>(label, [](ShellWindow&) { return tonwick::primary_monitor(); });
}

WindowThemeKind GtkDesktopShell::shown_theme(const ShellWindow& window) const {
  switch (window.theme_preference()) {
    case ThemePreference::light: return WindowThemeKind::light;
    case ThemePreference::dark: return WindowThemeKind::dark;
    case ThemePreference::follow_system: break;
  }
  return theme_->system_theme();
}

WindowResult GtkDesktopShell::set_theme(std::string_view label, ThemePreference preference) {
  return change(label, [this, preference](ShellWindow& window) {
    // Stored first, because `shown_theme` reads it on the next line. `theme_` is shared by the
    // windows and `show` names none of them, so with several windows the latest call decides what
    // it shows.
    window.set_theme_preference(preference);
    theme_->show(shown_theme(window));
  });
}

std::expected<WindowThemeKind, std::string> GtkDesktopShell::theme(std::string_view label) {
  return with_window<WindowThemeKind>(label, [this](ShellWindow& window) { return shown_theme(window); });
}

HighContrast GtkDesktopShell::high_contrast() {
  // Answers unknown when the call cannot be made, rather than claiming that high contrast is off.
  return main_->call([this] { return theme_->high_contrast(); }).value_or(HighContrast::unknown);
}

WindowResult GtkDesktopShell::set_title_bar_colors(std::string_view label, const TitleBarColors& colors) {
  return change(label, [&colors](ShellWindow& window) { window.set_title_bar_colors(colors); });
}

// Succeeds even when the page does not listen to the event; only a missing window or a failed call
// is an error.
WindowResult GtkDesktopShell::emit(std::string_view label, std::string_view event, std::string_view payload) {
  return change(label, [&](ShellWindow& window) {
    // A page that does not listen has nothing to receive.
    if (window.page().listeners.listens(event)) window.run_script(event_delivery_script(event, payload));
  });
}

void GtkDesktopShell::window_event(const std::string& label, const WindowEvent& event) {
  if (handlers_.window_event) (void)handlers_.window_event(label, event);
}

// Only passes on the decision and destroys nothing itself. Without a handler the window may close.
CloseDecision GtkDesktopShell::close_requested(ShellWindow& window) {
  if (!handlers_.window_event) return CloseDecision::allow;
  return handlers_.window_event(window.label(), WindowEvent{.kind = WindowEventKind::close_requested});
}

// The label is copied and the entry erased before the handler runs, so the handler sees the window
// as gone and can reuse its label. `gone` keeps the object alive until the end, as `window` still
// refers to it.
void GtkDesktopShell::destroyed(ShellWindow& window) {
  const auto found = windows_.find(window.id());
  if (found == windows_.end()) return;
  const std::string label = window.label();
  const std::unique_ptr<ShellWindow> gone = std::move(found->second);
  windows_.erase(found);
  window_event(label, WindowEvent{.kind = WindowEventKind::destroyed});
  // Checked after the handler, which may have opened another window; the loop then goes on.
  if (windows_.empty() && loop_ != nullptr) g_main_loop_quit(loop_);
}

void GtkDesktopShell::focus_changed(ShellWindow& window, bool gained) {
  window_event(window.label(),
               WindowEvent{.kind = gained ? WindowEventKind::focus_gained : WindowEventKind::focus_lost});
}

void GtkDesktopShell::page_lost(ShellWindow& window, bool reload_delayed) {
  window_event(window.label(), WindowEvent{.kind = WindowEventKind::page_lost, .reload_delayed = reload_delayed});
}

void GtkDesktopShell::page_back(ShellWindow& window) {
  window_event(window.label(), WindowEvent{.kind = WindowEventKind::page_back});
}

void GtkDesktopShell::system_theme_changed(WindowThemeKind theme) {
  // The labels are copied first because a handler may open or close windows, which would upset a
  // walk over the map. Windows with a fixed light or dark preference get the event too.
  std::vector<std::string> labels;
  for (const auto& [id, window] : windows_) labels.push_back(window->label());
  for (const std::string& label : labels) {
    window_event(label, WindowEvent{.kind = WindowEventKind::theme_changed, .system_theme = theme});
  }
}

// The returned function may be called from another thread and may outlive the shell. It therefore
// holds `MainThread` weakly and drops the reply once that is gone, and it uses `this` only inside
// the posted work. The window is named by id, since a pointer could dangle by the time the work
// runs.
CommandReplyFn GtkDesktopShell::later_reply(std::uint64_t window_id, std::uint64_t reply_id) {
  return [main = std::weak_ptr<MainThread>(main_), this, window_id, reply_id](CommandReply reply) {
    const auto thread = main.lock();
    if (!thread) return;
    (void)thread->post([this, window_id, reply_id, reply = std::move(reply)] {
      complete_reply(window_id, reply_id, reply);
    });
  };
}

// Follows the same pattern as `later_reply`, for messages to a page's channel. A message for a
// window that has closed meanwhile is dropped without an error.
ChannelSend GtkDesktopShell::channel_to(std::uint64_t window_id) {
  return [main = std::weak_ptr<MainThread>(main_), this, window_id](std::uint64_t channel, std::string message) {
    const auto thread = main.lock();
    if (!thread) return;
    (void)thread->post([this, window_id, channel, message = std::move(message)] {
      const auto found = windows_.find(window_id);
      if (found != windows_.end()) found->second->run_script(channel_delivery_script(channel, message));
    });
  };
}

void GtkDesktopShell::command(ShellWindow& window, CommandCall call, std::uint64_t reply_id) {
  // Commands with this prefix are settled here and do not reach the application's handler, even
  // when the shell does not know them.
  if (call.command.starts_with(kShellCommandPrefix)) {
    // True means the command was taken on and answers later through the reply function. Otherwise
    // it is answered at once below, so `call` is passed without being moved.
    if (start_later_shell_command(options_.grant, options_.services, call, later_reply(window.id(), reply_id),
                                  channel_to(window.id()))) {
      return;
    }
    window.complete_reply(reply_id, answer_shell_command(options_.grant, options_.services, call, window.page()));
    return;
  }
  // Copied before the move, because the error text below still needs the name.
  const std::string name = call.command;
  // A handler that returns false must leave the reply alone, since the page then gets the "not
  // found" answer right away.
  const bool handled = handlers_.command && handlers_.command(std::move(call), later_reply(window.id(), reply_id));
  if (!handled) window.complete_reply(reply_id, std::unexpected("command " + name + " not found"));
}

// Ends the path begun in `later_reply`, running as posted work on the main thread.
void GtkDesktopShell::complete_reply(std::uint64_t window_id, std::uint64_t reply_id, const CommandReply& reply) {
  // A window that is gone, or a page that has been left, answered its replies already.
  const auto found = windows_.find(window_id);
  if (found != windows_.end()) (void)found->second->complete_reply(reply_id, reply);
}

}  // namespace tonwick
