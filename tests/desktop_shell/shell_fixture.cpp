/*
 * Runs the real GTK shell inside a test, with the test's thread as the main loop. SetUp builds the
 * shell with handlers that record what reaches them under mutex_ and answer commands either at
 * once or from threads kept in `repliers_`. open_window and run_in_page start asynchronous WebKit
 * work and let pump_until turn the main loop until it is done. TearDown ends the threads and drops
 * open replies before it destroys the shell.
 */
#include "desktop_shell/shell_fixture.h"

#include "util/json.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <memory>

namespace tonwick::testing_support {
namespace {

constexpr auto kPatience = std::chrono::seconds(20);

// Decides whether a missing display fails the test or skips it; only the exact value 1 asks for a
// failure.
bool display_required() {
  const char* required = std::getenv("TONWICK_REQUIRE_DISPLAY");
  return required != nullptr && std::string_view(required) == "1";
}

// The static makes GTK start once per process; later tests get the first answer again.
bool gtk_ready() {
  static const bool ready = gtk_init_check(nullptr, nullptr) != FALSE;
  return ready;
}

// Filled by on_script_done while run_in_page waits. `done` is separate because an error is a
// finished result too.
struct ScriptResult {
  bool done = false;
  std::expected<std::string, std::string> value = std::unexpected(std::string("no result"));
};

// Runs from the main loop. WebKit returns either a value or an error, and the one received is
// owned here, so each branch frees its own.
void on_script_done(GObject* view, GAsyncResult* result, gpointer data) {
  auto* out = static_cast<ScriptResult*>(data);
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value == nullptr) {
    out->value = std::unexpected(std::string(error->message));
    g_error_free(error);
  } else {
    // A value without a JSON form, such as undefined, gives a null pointer; it becomes the text
    // undefined, which tests can tell from JSON null. g_free accepts null.
    gchar* json = jsc_value_to_json(value, 0);
    out->value = json != nullptr ? std::string(json) : std::string("undefined");
    g_free(json);
    g_object_unref(value);
  }
  out->done = true;
}

std::optional<std::string> recorder_answer(std::string_view command) {
  if (command == "overview") return R"({"app_version":"0.7.0","snapshot":{"phase":"idle"}})";
  if (command == "live_snapshot") return R"({"snapshot":{"phase":"idle"},"reference":null,"reference_result":null})";
  if (command == "record_action" || command == "mini_record_action") {
    return R"({"app_version":"0.7.0","snapshot":{"phase":"recording"}})";
  }
  return std::nullopt;
}

}  // namespace

// FAIL, GTEST_SKIP and ASSERT_TRUE return from here at once, which leaves `shell` null; the test
// body does not run then, but TearDown does. The display is checked before GTK is started, so a
// run without one can be skipped.
void ShellTest::SetUp() {
  const char* display = std::getenv("DISPLAY");
  if (display == nullptr || *display == '\0') {
    if (display_required()) FAIL() << "DISPLAY is unset but TONWICK_REQUIRE_DISPLAY=1";
    GTEST_SKIP() << "no X display (DISPLAY is unset); scripts/test starts one with scripts/x-session";
  }
  ASSERT_TRUE(gtk_ready()) << "GTK could not open the display " << display;
  GtkShellOptions options{
      .assets = &pages(),
      .content_security_policy = app_config().content_security_policy,
      .grant = app_config().grant,
      .services = ShellServices{.app_version = app_config().version,
                                .open_url = [this](const std::string& url) -> std::expected<void, std::string> {
                                  std::lock_guard lock(mutex_);
                                  opened_urls_.push_back(url);
                                  return {};
                                },
                                .restart = {}},
      .web_data_folder = std::nullopt,
      .first_window = std::nullopt,
  };
  shell = std::make_unique<GtkDesktopShell>(std::move(options));
  shell->set_handlers(ShellHandlers{
      .window_event =
          [this](std::string_view label, const WindowEvent& event) {
            std::lock_guard lock(mutex_);
            events_.emplace_back(std::string(label), event.kind);
            return close_decision_;
          },
      .second_instance = {},
      .command =
          [this](CommandCall call, CommandReplyFn reply) {
            {
              // The block ends the lock before any reply runs. mutex_ is not recursive, so a reply
              // that led back into a handler or an accessor would otherwise deadlock.
              std::lock_guard lock(mutex_);
              calls_.push_back(call);
            }
            // Returning true claims the command although no reply has been given; the reply waits
            // in `held_replies` for the test, or until TearDown drops it.
            if (call.command == "hold") {
              held_replies.push_back(std::move(reply));
              return true;
            }
            if (const auto answer = recorder_answer(call.command)) {
              reply(*answer);
              return true;
            }
            if (call.command != "echo" && call.command != "fail" && call.command != "document") return false;
            std::lock_guard lock(mutex_);
            // document_ is copied while the lock is held, so a later set_document does not change
            // this answer. The thread's own code takes no lock, which matters because TearDown
            // joins it while holding mutex_. `call` can be moved, since a copy is already in
            // `calls_`.
            repliers_.emplace_back([call = std::move(call), reply = std::move(reply), document = document_] {
              if (call.command == "document") {
                reply(CommandResult("document", document));
              } else if (call.command == "echo") {
                reply(Json{{"echo", call.args}}.dump());
              } else {
                // Without a text in "error" the command still fails, with an empty message.
                reply(std::unexpected(std::string(string_member(call.args, "error").value_or(""))));
              }
            });
            return true;
          },
  });
}

// The order matters: threads may still be calling replies that the shell handed out, so they are
// joined first, then the held replies go, then the shell. It also runs after a skipped SetUp, when
// the vectors are empty and `shell` is null.
void ShellTest::TearDown() {
  {
    std::lock_guard lock(mutex_);
    for (auto& replier : repliers_) replier.join();
  }
  held_replies.clear();
  shell.reset();
  // Let GTK finish what the destroyed windows left queued.
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
}

// The condition is checked before the loop turns, so one that already holds returns at once. The
// iteration does not block: a blocking one could sleep past the deadline, or miss a flag set by a
// worker that wakes no event source. The short sleep keeps an idle wait from spinning.
bool ShellTest::pump_until(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (!g_main_context_iteration(nullptr, FALSE)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A view that has not begun to load is not loading either; its null address tells it from one that
// has finished.
bool ShellTest::page_loaded(std::string_view label) {
  ShellWindow* window = shell->find_window(label);
  return window != nullptr && !webkit_web_view_is_loading(window->web_view()) &&
         webkit_web_view_get_uri(window->web_view()) != nullptr;
}

// A failed ASSERT leaves only this function, so the calling test goes on.
void ShellTest::open_window(const WindowSpec& spec) {
  ASSERT_TRUE(shell->build_window(spec).has_value());
  ASSERT_TRUE(pump_until([&] { return page_loaded(spec.label); }));
  // The page's scripts have run once the shell object answers.
  ASSERT_TRUE(run_in_page(spec.label, "return window.__TONWICK_SHELL__.label;").has_value());
}

// Blocks the caller but keeps the main loop turning, so window events and command handlers can run
// inside this call. A string result comes back as JSON, in quotes.
std::expected<std::string, std::string> ShellTest::run_in_page(std::string_view label, const std::string& body) {
  ShellWindow* window = shell->find_window(label);
  if (window == nullptr) return std::unexpected(std::string("no window ") + std::string(label));
  ScriptResult result;
  webkit_web_view_call_async_javascript_function(window->web_view(), body.c_str(), static_cast<gssize>(body.size()),
                                                 nullptr, nullptr, nullptr, nullptr, on_script_done, &result);
  if (!pump_until([&] { return result.done; })) return std::unexpected(std::string("the script did not finish"));
  return result.value;
}

std::vector<std::string> ShellTest::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_urls_;
}

std::vector<std::pair<std::string, WindowEventKind>> ShellTest::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

// Includes commands that the handler did not take, as they are recorded before it decides.
std::vector<CommandCall> ShellTest::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

}  // namespace tonwick::testing_support

// GLib and WebKit are built without frame pointers: only the slow unwinder
// finds the library frames that the suppressions below name.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }

// What GTK, fontconfig, D-Bus and WebKit keep for the life of the process (caches,
// type data, the script engine's global objects) is no leak of ours, nor is what
// the libraries allocate as they load: GLib's first block of quarks, which it
// leaves behind on purpose once a long run has made more quarks than it holds.
extern "C" const char* __lsan_default_suppressions() {
  // The literals join into one string, so an entry needs its own newline or it would run into the
  // next.
  return "leak:_dl_init\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libfontconfig.so\n"
         "leak:libdbus-1.so\n"
         "leak:libpangoft2-1.0.so\n"
         "leak:libcairo.so\n"
         "leak:gtk_init_check\n"
         "leak:gtk_widget_get_preferred_width\n"
         "leak:gtk_widget_get_preferred_height\n";
}
