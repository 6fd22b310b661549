/*
 * Simulates a desktop with a map of window records, one mutex and a thread that plays the main
 * thread. The operations that can fail, by way of `change` and `query` or directly, start with
 * `begin`, which logs them and may answer a scripted error before the window is looked up. Events,
 * commands and second launches reach the application through `run_on_main`, with the handlers
 * copied under the mutex and called without it, so that a handler may call the shell again. The
 * main thread, `drain` and `emitted_after` all wait on `changed_`, so a wake-up means nothing
 * until the waiter's own condition holds.
 */
#include "platform/shell/fake_desktop_shell.h"

#include <cmath>
#include <future>
#include <memory>
#include <utility>

namespace tonwick {
namespace {

// These words end up in the operation log, as in "set_theme mini dark", so tests that compare log
// texts depend on them.
std::string_view preference_name(ThemePreference preference) {
  switch (preference) {
    case ThemePreference::light: return "light";
    case ThemePreference::dark: return "dark";
    case ThemePreference::follow_system: return "system";
  }
  return "system";
}

std::string not_found(std::string_view label) { return "window not found: " + std::string(label); }

WindowSpec main_window_spec() {
  return WindowSpec{.label = "main", .route = "", .title = "Tonwick", .width = 1180, .height = 800,
                    .visible = false};
}

}  // namespace

FakeDesktopShell::FakeDesktopShell(FakeShellOptions options)
    : options_(std::move(options)), primary_(options_.monitor) {
  // Built before the thread exists, and with no handlers set. The entry "build_window main" that
  // this leaves in the log is cleared next, so a test starts with an empty log.
  if (options_.create_main) (void)build_window(main_window_spec());
  clear_operations();
  main_thread_ = std::jthread([this](std::stop_token stop) { run_main_thread(stop); });
  // Waits until the thread has stored its id. `run_on_main` reads `main_thread_id_` without the
  // mutex, which holds because the id is written once, before the constructor returns.
  Lock lock(mutex_);
  changed_.wait(lock, [&] { return main_thread_id_ != std::thread::id(); });
}

// `main_thread_` is the last member declared and so the first destroyed: its destructor joins the
// thread while the mutex, the queue and the windows still exist.
FakeDesktopShell::~FakeDesktopShell() {
  main_thread_.request_stop();
  changed_.notify_all();
}

void FakeDesktopShell::set_handlers(ShellHandlers handlers) {
  Lock lock(mutex_);
  handlers_ = std::move(handlers);
}

void FakeDesktopShell::run_main_thread(std::stop_token stop) {
  Lock lock(mutex_);
  main_thread_id_ = std::this_thread::get_id();
  changed_.notify_all();
  // After a stop request the wait returns whether the queue holds work, so the loop ends when the
  // queue is empty. `post_to_main` refuses new work by then, so the queue can only shrink.
  while (changed_.wait(lock, stop, [&] { return !main_queue_.empty(); })) {
    auto work = std::move(main_queue_.front());
    main_queue_.pop_front();
    // Marks the gap in which the work has left the queue but has not finished; without it `drain`
    // would return too early.
    main_busy_ = true;
    // Work runs without the mutex because it may call the shell, and `std::mutex` cannot be locked
    // twice by one thread.
    lock.unlock();
    work();
    lock.lock();
    main_busy_ = false;
    changed_.notify_all();
  }
}

// Returns false once a stop is requested, and the work is then discarded. It takes the mutex
// itself, so callers must not hold it.
bool FakeDesktopShell::post_to_main(std::function<void()> work) {
  Lock lock(mutex_);
  if (main_thread_.get_stop_token().stop_requested()) return false;
  main_queue_.push_back(std::move(work));
  changed_.notify_all();
  return true;
}

void FakeDesktopShell::run_on_main(const std::function<void()>& work) {
  // Posting from the main thread and then waiting would block the only thread that could run the
  // work.
  if (std::this_thread::get_id() == main_thread_id_) return work();
  // Shared with the posted work, so that the promise outlives `set_value` even when the waiter
  // wakes and returns first. `work` can be captured by reference because this method does not
  // return before it has run.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  if (!post_to_main([&work, done] {
        work();
        done->set_value();
      })) {
    // The shell is stopping and `work` has not run, so callers keep the defaults they set
    // beforehand: `fire` answers allow and `call` answers nullopt.
    return;
  }
  finished.wait();
}

// Also waits for work that running work posts in turn. It must be called from another thread than
// the main one, where `main_busy_` stays true for as long as the caller runs.
void FakeDesktopShell::drain() {
  Lock lock(mutex_);
  changed_.wait(lock, [&] { return main_queue_.empty() && !main_busy_; });
}

// The unused `Lock` parameter makes the caller show that it holds the mutex. The text is logged
// before the outcome is known, so failed operations and those on unknown labels appear in the log
// as well.
std::optional<std::string> FakeDesktopShell::begin(const Lock&, std::string_view operation, std::string_view label,
                                                   std::string_view detail) {
  std::string text = std::string(operation) + " " + std::string(label);
  if (!detail.empty()) text += " " + std::string(detail);
  operations_.push_back(std::move(text));
  auto scripted = failures_.find({std::string(operation), std::string(label)});
  // An empty queue stays in the map after its last error is used, so it counts as no failure.
  if (scripted == failures_.end() || scripted->second.empty()) return std::nullopt;
  std::string error = std::move(scripted->second.front());
  scripted->second.pop_front();
  return error;
}

// The pointer refers into the map and stays valid until that window is erased, so use it only
// while the lock is held.
FakeWindow* FakeDesktopShell::find(const Lock&, std::string_view label) {
  auto found = windows_.find(label);
  return found == windows_.end() ? nullptr : &found->second;
}

// A scripted failure takes precedence over a missing window. `apply` runs under the mutex and must
// not call methods that lock it.
WindowResult FakeDesktopShell::change(std::string_view operation, std::string_view label, std::string_view detail,
                                      const std::function<void(FakeWindow&)>& apply) {
  Lock lock(mutex_);
  if (auto error = begin(lock, operation, label, detail)) return std::unexpected(std::move(*error));
  FakeWindow* window = find(lock, label);
  if (!window) return std::unexpected(not_found(label));
  apply(*window);
  return {};
}

// Reads take the same path as changes, so they are logged and can be made to fail too.
template <typename T>
std::expected<T, std::string> FakeDesktopShell::query(std::string_view operation, std::string_view label,
                                                      const std::function<T(FakeWindow&)>& read) {
  Lock lock(mutex_);
  if (auto error = begin(lock, operation, label)) return std::unexpected(std::move(*error));
  FakeWindow* window = find(lock, label);
  if (!window) return std::unexpected(not_found(label));
  return read(*window);
}

std::vector<std::string> FakeDesktopShell::window_labels() {
  Lock lock(mutex_);
  std::vector<std::string> labels;
  for (const auto& [label, window] : windows_) labels.push_back(label);
  return labels;
}

bool FakeDesktopShell::window_exists(std::string_view label) {
  Lock lock(mutex_);
  return windows_.contains(label);
}

WindowResult FakeDesktopShell::build_window(const WindowSpec& spec) {
  Lock lock(mutex_);
  if (auto error = begin(lock, "build_window", spec.label)) return std::unexpected(std::move(*error));
  if (windows_.contains(spec.label)) return std::unexpected("a window labelled " + spec.label + " exists already");
  FakeWindow window;
  window.spec = spec;
  window.visible = spec.visible;
  window.always_on_top = spec.always_on_top;
  window.monitor = options_.monitor;
  // With a monitor at scale 1.5 the window starts at the corner of the work area with factor 1.5.
  // Without one it keeps the defaults of `FakeWindow`, such as factor 1.0.
  if (window.monitor) {
    window.scale_factor = window.monitor->scale_factor;
    window.position = window.monitor->work_area.position;
  }
  windows_.emplace(spec.label, std::move(window));
  return {};
}

WindowResult FakeDesktopShell::destroy(std::string_view label) {
  // The empty change only logs the operation and checks for a scripted error or a missing window;
  // the removal follows below.
  auto destroyed = change("destroy", label, {}, [](FakeWindow&) {});
  if (!destroyed) return destroyed;
  {
    Lock lock(mutex_);
    windows_.erase(windows_.find(label));
    changed_.notify_all();
  }
  // Posted rather than called, so the handler hears of it on the main thread, after the window has
  // left the map and possibly after this method has returned. A test that needs the event
  // delivered calls `drain`. The label is copied because the caller's view may be gone by then.
  post_to_main([this, label = std::string(label)] {
    ShellHandlers handlers;
    {
      Lock lock(mutex_);
      handlers = handlers_;
    }
    if (handlers.window_event) handlers.window_event(label, WindowEvent{.kind = WindowEventKind::destroyed});
  });
  return {};
}

WindowResult FakeDesktopShell::show(std::string_view label) {
  return change("show", label, {}, [](FakeWindow& window) { window.visible = true; });
}

WindowResult FakeDesktopShell::hide(std::string_view label) {
  return change("hide", label, {}, [](FakeWindow& window) {
    window.visible = false;
    window.focused = false;
  });
}

// Works on the whole map instead of using `change`, because giving one window the focus takes it
// from the others.
WindowResult FakeDesktopShell::set_focus(std::string_view label) {
  Lock lock(mutex_);
  if (auto error = begin(lock, "set_focus", label)) return std::unexpected(std::move(*error));
  const FakeWindow* target = find(lock, label);
  if (target == nullptr) return std::unexpected(not_found(label));
  // A hidden or minimized window does not get the focus, yet the call succeeds and the current
  // focus stays where it was.
  if (!target->visible || target->minimized) return {};
  for (auto& [other, window] : windows_) window.focused = other == label;
  return {};
}

WindowResult FakeDesktopShell::minimize(std::string_view label) {
  return change("minimize", label, {}, [](FakeWindow& window) {
    window.minimized = true;
    window.focused = false;
  });
}

WindowResult FakeDesktopShell::unminimize(std::string_view label) {
  return change("unminimize", label, {}, [](FakeWindow& window) { window.minimized = false; });
}

WindowResult FakeDesktopShell::set_always_on_top(std::string_view label, bool on_top) {
  return change("set_always_on_top", label, on_top ? "true" : "false",
                [on_top](FakeWindow& window) { window.always_on_top = on_top; });
}

WindowResult FakeDesktopShell::start_dragging(std::string_view label) {
  return change("start_dragging", label, {}, [](FakeWindow& window) { ++window.drags; });
}

WindowResult FakeDesktopShell::set_position(std::string_view label, PhysicalPosition position) {
  const std::string detail = std::to_string(position.x) + "," + std::to_string(position.y);
  return change("set_position", label, detail, [position](FakeWindow& window) { window.position = position; });
}

std::expected<bool, std::string> FakeDesktopShell::is_visible(std::string_view label) {
  return query<bool>("is_visible", label, [](FakeWindow& window) { return window.visible; });
}

std::expected<PhysicalPosition, std::string> FakeDesktopShell::outer_position(std::string_view label) {
  return query<PhysicalPosition>("outer_position", label, [](FakeWindow& window) { return window.position; });
}

// Scales the size from the spec to physical pixels and rounds to the nearest: 1180 x 800 at factor
// 1.5 gives 1770 x 1200.
std::expected<PhysicalSize, std::string> FakeDesktopShell::outer_size(std::string_view label) {
  return query<PhysicalSize>("outer_size", label, [](FakeWindow& window) {
    return PhysicalSize{static_cast<std::uint32_t>(std::lround(window.spec.width * window.scale_factor)),
                        static_cast<std::uint32_t>(std::lround(window.spec.height * window.scale_factor))};
  });
}

std::expected<double, std::string> FakeDesktopShell::scale_factor(std::string_view label) {
  return query<double>("scale_factor", label, [](FakeWindow& window) { return window.scale_factor; });
}

std::expected<std::optional<Monitor>, std::string> FakeDesktopShell::current_monitor(std::string_view label) {
  return query<std::optional<Monitor>>("current_monitor", label, [](FakeWindow& window) { return window.monitor; });
}

std::expected<std::optional<Monitor>, std::string> FakeDesktopShell::primary_monitor(std::string_view label) {
  return query<std::optional<Monitor>>("primary_monitor", label, [this](FakeWindow&) { return primary_; });
}

WindowResult FakeDesktopShell::set_theme(std::string_view label, ThemePreference preference) {
  return change("set_theme", label, preference_name(preference),
                [preference](FakeWindow& window) { window.theme_preference = preference; });
}

// A light or dark preference of the window wins; only `follow_system` reads the desktop theme.
std::expected<WindowThemeKind, std::string> FakeDesktopShell::theme(std::string_view label) {
  return query<WindowThemeKind>("theme", label, [this](FakeWindow& window) {
    switch (window.theme_preference) {
      case ThemePreference::light: return WindowThemeKind::light;
      case ThemePreference::dark: return WindowThemeKind::dark;
      case ThemePreference::follow_system: break;
    }
    return options_.system_theme;
  });
}

HighContrast FakeDesktopShell::high_contrast() {
  Lock lock(mutex_);
  return options_.high_contrast;
}

WindowResult FakeDesktopShell::set_title_bar_colors(std::string_view label, const TitleBarColors& colors) {
  return change("set_title_bar_colors", label, colors.dark_mode ? "dark" : "light",
                [&colors](FakeWindow& window) { window.title_bar_colors = colors; });
}

// The log entry holds the event name but not the payload, which is kept in `emitted_`. After a
// failure nothing is added there.
WindowResult FakeDesktopShell::emit(std::string_view label, std::string_view event, std::string_view payload) {
  auto sent = change("emit", label, event, [](FakeWindow&) {});
  if (sent) {
    Lock lock(mutex_);
    emitted_.push_back({std::string(label), std::string(event), std::string(payload)});
    changed_.notify_all();
  }
  return sent;
}

// `count` works as a cursor because `emitted_` only grows: with 3 events, a count of 2 returns the
// third at once, and a count of 3 waits for a fourth.
std::vector<EmittedEvent> FakeDesktopShell::emitted_after(std::size_t count, std::chrono::milliseconds timeout,
                                                          std::stop_token stop) {
  Lock lock(mutex_);
  if (!changed_.wait_for(lock, stop, timeout, [&] { return emitted_.size() > count; })) return {};
  return {emitted_.begin() + static_cast<std::ptrdiff_t>(count), emitted_.end()};
}

CloseDecision FakeDesktopShell::fire(std::string_view label, const WindowEvent& event) {
  // Without a handler the answer stays allow, so a close request then destroys the window.
  CloseDecision decision = CloseDecision::allow;
  run_on_main([&] {
    ShellHandlers handlers;
    {
      Lock lock(mutex_);
      handlers = handlers_;
    }
    if (handlers.window_event) decision = handlers.window_event(label, event);
  });
  // Runs on the calling thread after the handler has returned. Other kinds of event destroy
  // nothing, whatever the handler answers.
  if (event.kind == WindowEventKind::close_requested && decision == CloseDecision::allow) (void)destroy(label);
  return decision;
}

std::optional<CommandReply> FakeDesktopShell::call(CommandCall call) {
  // The handler may keep the reply function and answer later from another thread, so the promise
  // is shared with it. A handler that returns true must answer exactly once: without an answer
  // `get` blocks, and a second `set_value` throws.
  auto answer = std::make_shared<std::promise<CommandReply>>();
  auto reply = answer->get_future();
  bool handled = false;
  run_on_main([&] {
    ShellHandlers handlers;
    {
      Lock lock(mutex_);
      handlers = handlers_;
    }
    if (!handlers.command) return;
    handled = handlers.command(std::move(call), [answer](CommandReply value) { answer->set_value(std::move(value)); });
  });
  if (!handled) return std::nullopt;
  return reply.get();
}

void FakeDesktopShell::second_launch(std::vector<std::string> arguments) {
  run_on_main([&] {
    ShellHandlers handlers;
    {
      Lock lock(mutex_);
      handlers = handlers_;
    }
    if (handlers.second_instance) handlers.second_instance(arguments);
  });
}

std::vector<std::string> FakeDesktopShell::operations() const {
  Lock lock(mutex_);
  return operations_;
}

void FakeDesktopShell::clear_operations() {
  Lock lock(mutex_);
  operations_.clear();
}

std::vector<EmittedEvent> FakeDesktopShell::emitted() const {
  Lock lock(mutex_);
  return emitted_;
}

// Returns a copy, which later changes do not reach. Unlike the getters of `DesktopShell` it leaves
// no log entry and uses up no scripted failure.
std::optional<FakeWindow> FakeDesktopShell::window(std::string_view label) const {
  Lock lock(mutex_);
  auto found = windows_.find(label);
  if (found == windows_.end()) return std::nullopt;
  return found->second;
}

// Errors queue up per operation and label: two calls make the next two such operations fail, in
// that order.
void FakeDesktopShell::fail_next(std::string_view operation, std::string_view label, std::string error) {
  Lock lock(mutex_);
  failures_[{std::string(operation), std::string(label)}].push_back(std::move(error));
}

// Changes what `theme` answers but sends no event; a test delivers `theme_changed` itself through
// `fire`.
void FakeDesktopShell::set_system_theme(WindowThemeKind theme) {
  Lock lock(mutex_);
  options_.system_theme = theme;
}

void FakeDesktopShell::set_high_contrast(HighContrast high_contrast) {
  Lock lock(mutex_);
  options_.high_contrast = high_contrast;
}

// The position stays as it was, and with nullopt the last scale factor stays too. An unknown label
// is ignored.
void FakeDesktopShell::set_monitor(std::string_view label, std::optional<Monitor> monitor) {
  Lock lock(mutex_);
  if (FakeWindow* window = find(lock, label)) {
    window->monitor = monitor;
    if (monitor) window->scale_factor = monitor->scale_factor;
  }
}

void FakeDesktopShell::set_primary_monitor(std::optional<Monitor> monitor) {
  Lock lock(mutex_);
  primary_ = monitor;
}

void FakeDesktopShell::set_scale_factor(std::string_view label, double scale_factor) {
  Lock lock(mutex_);
  if (FakeWindow* window = find(lock, label)) window->scale_factor = scale_factor;
}

void FakeDesktopShell::move_by_user(std::string_view label, PhysicalPosition position) {
  Lock lock(mutex_);
  if (FakeWindow* window = find(lock, label)) window->position = position;
}

bool FakeDesktopShell::no_windows_left() const {
  Lock lock(mutex_);
  return windows_.empty();
}

}  // namespace tonwick
