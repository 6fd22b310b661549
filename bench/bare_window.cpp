// A bare GTK 3 + WebKitGTK 4.1 window: the baseline that the desktop program's
// cost is measured against (bench/program_cpu.py, bench/program_start.py).
// Its web view has the settings of Tonwick's windows and nothing else; its
// pages come from memory on the scheme bare://.
//
//   bare_window static|recording|polling [--mini] [--data-folder=DIR]
//
// static:    a little text and a button, nothing running after the load.
// recording: what a recording page does at least: a 600x40 canvas redrawn
//            every animation frame, a round trip at 30 Hz through a
//            reply-capable script message handler whose reply is about 1 KB
//            of JSON text, and a timer text updated from each reply.
// polling:   the same round trip at 10 Hz and at 2 Hz, and nothing else.
// --mini:    the mini window's size (380x286, undecorated) instead of that of "main" (1180x800).
// --data-folder=DIR: the web view's storage under DIR, as Tonwick keeps it; otherwise none.
//
// It writes "bare_window: load finished" on standard error when the page has
// loaded, and ends on SIGTERM or SIGINT or when its window is closed.

#include "platform/shell/render_node.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr const char* kScheme = "bare";
constexpr const char* kPageUri = "bare://page/";
constexpr const char* kHandler = "bare";

constexpr std::string_view kStaticPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bare_window</title>
<style>body { font: 15px sans-serif; margin: 32px; } button { font: inherit; padding: 6px 14px; }</style>
</head><body>
<h1>A bare window</h1>
<p>A static page: nothing runs once it has loaded.</p>
<button type="button">A button</button>
</body></html>
)";

constexpr std::string_view kRecordingPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bare_window</title>
<style>body { font: 15px sans-serif; margin: 24px; } canvas { max-width: 100%; display: block; }</style>
</head><body>
<canvas id="bars" width="600" height="40"></canvas>
<p id="timer">0:00.0</p>
<script>
const canvas = document.getElementById('bars');
const context = canvas.getContext('2d');
const timer = document.getElementById('timer');
const request = JSON.stringify({ command: 'live_snapshot', args: {} });
const periodMs = 1000 / 30;
let levels = new Array(64).fill(0.2);

function draw(now) {
  context.clearRect(0, 0, canvas.width, canvas.height);
  context.fillStyle = '#d9534f';
  const shift = Math.floor(now / 40);
  for (let bar = 0; bar < 60; bar++) {
    const level = levels[(bar + shift) % levels.length];
    const height = 2 + level * 36 * (0.75 + 0.25 * Math.sin(now / 150 + bar / 3));
    context.fillRect(bar * 10, (canvas.height - height) / 2, 7, height);
  }
  requestAnimationFrame(draw);
}

function clockText(ms) {
  const tenths = Math.floor(ms / 100);
  const seconds = Math.floor(tenths / 10);
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}.${tenths % 10}`;
}

async function poll() {
  const started = performance.now();
  const live = JSON.parse(await window.webkit.messageHandlers.bare.postMessage(request));
  levels = live.levels;
  timer.textContent = clockText(live.elapsedMs);
  setTimeout(poll, Math.max(0, periodMs - (performance.now() - started)));
}

requestAnimationFrame(draw);
poll();
</script>
</body></html>
)";

constexpr std::string_view kPollingPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>bare_window</title></head><body>
<p id="timer">0:00.0</p>
<script>
const request = JSON.stringify({ command: 'live_snapshot', args: {} });
async function loop(periodMs) {
  const started = performance.now();
  JSON.parse(await window.webkit.messageHandlers.bare.postMessage(request));
  setTimeout(() => loop(periodMs), Math.max(0, periodMs - (performance.now() - started)));
}
loop(100);
loop(500);
</script>
</body></html>
)";

enum class Mode { static_page, recording, polling };

struct Options {
  Mode mode = Mode::static_page;
  bool mini = false;
  std::optional<std::string> data_folder;
};

struct Window {
  Options options;
  GtkWidget* window = nullptr;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  bool load_reported = false;
};

std::optional<Options> parse_options(int argc, char** argv) {
  if (argc < 2) return std::nullopt;
  Options options;
  const std::string_view mode = argv[1];
  if (mode == "recording") {
    options.mode = Mode::recording;
  } else if (mode == "polling") {
    options.mode = Mode::polling;
  } else if (mode != "static") {
    return std::nullopt;
  }
  constexpr std::string_view kDataFolder = "--data-folder=";
  for (int index = 2; index < argc; ++index) {
    const std::string_view argument = argv[index];
    if (argument == "--mini") {
      options.mini = true;
    } else if (argument.starts_with(kDataFolder) && argument.size() > kDataFolder.size()) {
      options.data_folder = std::string(argument.substr(kDataFolder.size()));
    } else {
      return std::nullopt;
    }
  }
  return options;
}

void serve_page(WebKitURISchemeRequest* request, gpointer data) {
  const auto& window = *static_cast<const Window*>(data);
  const std::string_view page = window.options.mode == Mode::recording ? kRecordingPage
                                : window.options.mode == Mode::polling ? kPollingPage
                                                                        : kStaticPage;
  GInputStream* stream = g_memory_input_stream_new_from_data(page.data(), static_cast<gssize>(page.size()), nullptr);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(page.size()), "text/html");
  g_object_unref(stream);
}

// About 1 KB of JSON, as a recording page's live snapshot: the elapsed time and
// two rows of levels that change with it.
std::string live_snapshot(std::chrono::steady_clock::duration elapsed) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  std::string text = "{\"phase\":\"recording\",\"elapsedMs\":" + std::to_string(ms) + ",\"levels\":[";
  char number[16];
  for (int row = 0; row < 2; ++row) {
    if (row == 1) text += "],\"peaks\":[";
    for (int index = 0; index < 64; ++index) {
      const double level = 0.5 + 0.45 * std::sin(static_cast<double>(ms) / 90.0 + index * 0.37 + row);
      std::snprintf(number, sizeof number, "%s%.4f", index == 0 ? "" : ",", level);
      text += number;
    }
  }
  return text + "]}";
}

gboolean on_message(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer data) {
  const auto& window = *static_cast<const Window*>(data);
  const std::string answer = live_snapshot(std::chrono::steady_clock::now() - window.started);
  JSCValue* value = jsc_value_new_string(jsc_value_get_context(message), answer.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
  return TRUE;
}

void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto& window = *static_cast<Window*>(data);
  if (event != WEBKIT_LOAD_FINISHED || window.load_reported) return;
  window.load_reported = true;
  std::fputs("bare_window: load finished\n", stderr);
  std::fflush(stderr);
}

void on_destroy(GtkWidget*, gpointer data) {
  static_cast<Window*>(data)->window = nullptr;
  gtk_main_quit();
}

gboolean on_stop_signal(gpointer data) {
  if (GtkWidget* window = static_cast<Window*>(data)->window) gtk_widget_destroy(window);
  return G_SOURCE_CONTINUE;
}

WebKitWebContext* new_web_context(const Options& options) {
  if (!options.data_folder) return webkit_web_context_new_ephemeral();
  const std::string data = *options.data_folder + "/data";
  const std::string cache = *options.data_folder + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new("base-data-directory", data.c_str(),
                                                                      "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);
  return context;
}

// The settings of Tonwick's windows (platform/shell/shell_window.cpp).
WebKitWebView* new_web_view(WebKitWebContext* context, Window& window) {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandler, nullptr);
  g_signal_connect(content, (std::string("script-message-with-reply-received::") + kHandler).c_str(),
                   G_CALLBACK(on_message), &window);
  auto* view = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager", content, nullptr));
  g_object_unref(content);
  if (!tonwick::has_render_node()) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), &window);
  return view;
}

// The size and frame of "main", or of the mini window.
GtkWidget* new_window(const Options& options) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (options.mini) {
    gtk_window_set_default_size(GTK_WINDOW(window), 380, 286);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
  } else {
    gtk_window_set_default_size(GTK_WINDOW(window), 1180, 800);
    GtkWidget* header = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(header), TRUE);
    gtk_widget_show(header);
    gtk_window_set_titlebar(GTK_WINDOW(window), header);
  }
  gtk_window_set_title(GTK_WINDOW(window), "bare_window");
  return window;
}

}  // namespace

int main(int argc, char** argv) {
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::fprintf(stderr, "usage: %s static|recording|polling [--mini] [--data-folder=DIR]\n", argv[0]);
    return 2;
  }
  if (gtk_init_check(nullptr, nullptr) == FALSE) {
    std::fputs("bare_window: no display\n", stderr);
    return 1;
  }
  Window window{.options = *options};
  WebKitWebContext* context = new_web_context(window.options);
  webkit_web_context_register_uri_scheme(context, kScheme, serve_page, &window, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), kScheme);

  window.window = new_window(window.options);
  g_signal_connect(window.window, "destroy", G_CALLBACK(on_destroy), &window);
  WebKitWebView* view = new_web_view(context, window);
  gtk_container_add(GTK_CONTAINER(window.window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));
  const guint term = g_unix_signal_add(SIGTERM, on_stop_signal, &window);
  const guint interrupt = g_unix_signal_add(SIGINT, on_stop_signal, &window);
  webkit_web_view_load_uri(view, kPageUri);
  gtk_widget_show(window.window);
  gtk_main();
  g_source_remove(term);
  g_source_remove(interrupt);
  g_object_unref(context);
  return 0;
}
