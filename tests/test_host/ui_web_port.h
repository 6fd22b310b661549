#pragma once

// The test host's web port, for driving the web UI in a browser: the embedded
// UI bundle served over loopback HTTP as the desktop program serves it on its
// own scheme, and the page bridge's calls answered by the same command table.
//
//   GET  /<path>                 the bundle's file, as resolve_request finds it; HTML
//                                pages carry the program's content security policy,
//                                whose connect-src also names this port's origin
//   POST /command/<name>         JSON arguments (empty: {}), header X-Tonwick-Window
//                                ("main" when absent): 200 with the JSON result, or
//                                400 with the command's error text. With the header
//                                X-Tonwick-Page (the page's own id) a value the page
//                                keeps comes as the page bridge sends it (kept_values.h):
//                                headers X-Tonwick-Reply-Kind, X-Tonwick-Reply-Id and,
//                                for a change of a value named in the header
//                                X-Tonwick-Held ({kind: [id, ...]}), X-Tonwick-Reply-Base
//                                with the change as the body
//   GET  /events?window=W&after=N  the events sent to window W that its page listens to,
//                                and the messages into its channels, after the first N
//                                of the whole host: {"next": M, "events": [{"event",
//                                "payload"} or {"channel", "message"}]}; waits a while (20 s) for one;
//                                without "after" at once, with no events
//   POST /command/plugin:...     the shell's own commands; those of `ShellExtras::later`
//                                (the updater's) answer when they are done, and the
//                                messages they send into the page's channel come as
//                                events (below) {"channel": id, "message": JSON}
//   GET  /log                    every request so far except those of /log itself:
//                                [{"method", "path", "status", "at_ms"}] in the order they
//                                were answered, at_ms when each arrived (since the start)
//
// Commands are taken only with Content-Type application/json and, when the
// browser names one, from this port's own origin, so no other page can call them.

#include "platform/shell/fake_desktop_shell.h"
#include "platform/shell/kept_values.h"
#include "platform/shell/shell_commands.h"
#include "platform/shell/web_assets.h"
#include "test_host/http_server.h"
#include "util/json.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tonwick {

// What the host's shell commands reach beyond the shell's own answers.
struct ShellExtras {
  std::shared_ptr<LaterShellCommands> later{};  // the updater's commands
  std::function<void(CommandReplyFn)> restart{};  // empty: "plugin:process|restart" fails
};

inline constexpr std::chrono::milliseconds kEventWait = std::chrono::seconds(20);

class UiWebPort {
 public:
  // Serves `bundle` and `shell`'s commands on 127.0.0.1:`port` (0: any free port);
  // a request for events waits up to `event_wait` for one.
  static std::expected<std::unique_ptr<UiWebPort>, std::string> start(
      FakeDesktopShell& shell, const WebAssetBundle& bundle, std::uint16_t port,
      std::chrono::milliseconds event_wait = kEventWait, ShellExtras extras = {});
  // Stops serving and waits for the requests in progress.
  ~UiWebPort() = default;
  UiWebPort(const UiWebPort&) = delete;
  UiWebPort& operator=(const UiWebPort&) = delete;

  std::uint16_t port() const { return server_->port(); }
  // "http://127.0.0.1:<port>"
  std::string origin() const;

 private:
  UiWebPort(FakeDesktopShell& shell, const WebAssetBundle& bundle, std::chrono::milliseconds event_wait,
            ShellExtras extras, std::unique_ptr<HttpServer> server);
  HttpResponse answer(const HttpRequest& request, std::stop_token stop);
  HttpResponse route(const HttpRequest& request, std::stop_token stop);
  HttpResponse serve_asset(const HttpRequest& request) const;
  HttpResponse call_command(const HttpRequest& request, std::stop_token stop);
  std::optional<CommandReply> call_later_command(const CommandCall& call, std::stop_token stop);
  HttpResponse result_response(const HttpRequest& request, const CommandResult& result);
  HttpResponse wait_for_events(const HttpRequest& request, std::stop_token stop);
  HttpResponse request_log() const;
  std::optional<std::string> refuse_foreign(const HttpRequest& request) const;

  FakeDesktopShell& shell_;
  AssetServing serving_;
  ShellServices services_;
  std::chrono::milliseconds event_wait_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  mutable std::mutex mutex_;
  std::map<std::string, PageState, std::less<>> window_pages_;  // the shell's state of each window's page
  Json log_ = Json::array();
  // The values each page keeps, for the pages that called last.
  struct PageValues {
    KeptValues values;
    std::uint64_t last_call = 0;
  };
  static constexpr std::size_t kPagesKept = 16;
  std::map<std::string, PageValues, std::less<>> pages_;
  std::uint64_t page_calls_ = 0;
  std::unique_ptr<HttpServer> server_;  // last: stops before the rest goes
};

}  // namespace tonwick
