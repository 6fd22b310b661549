#pragma once

// The bridge between a window's page and the shell: the script that defines
// window.__TONWICK_SHELL__ (page_bridge.js), the reply-capable script message
// handler that carries command calls, the replies still owed to the page, and
// the scripts that deliver events and channel messages to it. Main thread only.
//
// Every reply crosses as a text in the handler's error message, which
// page_bridge.js reads back into the call's result or error; never as a script
// value. The web engine turns a reply's value into the page's within a script
// context of its own, which it replaces after ten seconds without a message.
// A value made in the context of the message it answers, for a reply owed
// longer than that (a command waiting for a file dialog, with the page's polls
// waiting behind it), got mixed into the new context, and the engine's
// collector later crashed the program.

#include "platform/shell/command_call.h"
#include "platform/shell/kept_values.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;

namespace tonwick {

// The text of page_bridge.js, compiled into the program.
extern const std::string_view PAGE_BRIDGE_SCRIPT;

// The name of the script message handler (window.webkit.messageHandlers.<name>).
inline constexpr const char* kMessageHandlerName = "tonwick";

// Scripts that hand an event's payload text, or a channel's JSON message, to the page.
// Every value from outside is JSON-encoded; no text is spliced into the script.
std::string event_delivery_script(std::string_view event, std::string_view payload);
std::string channel_delivery_script(std::uint64_t channel, std::string_view json_message);

// A reply's text as page_bridge.js reads it: "=" and a result's JSON text; "~"
// and a kept value's kind, id and base (empty for a whole value) on a line
// each, then its text; "!" and an error text.
std::string reply_text(const PageReply& reply);
std::string error_reply_text(std::string_view error);

class PageBridge {
 public:
  PageBridge() = default;
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Injects the page's shell object for the window `label` and registers the handler.
  static void install(WebKitUserContentManager* manager, std::string_view label);

  // Keeps `reply` until complete() or fail_all(); answers its id. `held`: the values
  // the page held when it sent the call (kept_values.h).
  std::uint64_t hold(WebKitScriptMessageReply* reply, HeldValues held = {});
  // Answers the reply `id` if it is still owed; false when it is not.
  bool complete(std::uint64_t id, const CommandReply& answer);
  // Answers every owed reply with `error`. A reply left pending across a
  // reload makes the next page's web process spin, so this runs first.
  void fail_all(std::string_view error);
  std::size_t pending() const { return pending_.size(); }
  // How many replies were sent as changes of a value the page holds so far.
  std::size_t replies_as_changes() const { return as_changes_; }

 private:
  struct Pending {
    WebKitScriptMessageReply* reply;
    HeldValues held;
  };
  // Answers and lets go of the reply.
  void answer(const Pending& pending, const CommandReply& reply);

  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t next_id_ = 1;
  KeptValues kept_;
  std::size_t as_changes_ = 0;
};

}  // namespace tonwick
