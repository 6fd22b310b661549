#pragma once

// The bridge between a window's page and the shell: the script that defines
// window.__TONWICK_SHELL__ (page_bridge.js), the reply-capable script message
// handler that carries command calls, the replies still owed to the page, and
// the scripts that deliver events and channel messages to it. Main thread only.

#include "platform/shell/command_call.h"

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitScriptMessageReply WebKitScriptMessageReply;
typedef struct _JSCContext JSCContext;

namespace tonwick {

// The text of page_bridge.js, compiled into the program.
extern const std::string_view PAGE_BRIDGE_SCRIPT;

// The name of the script message handler (window.webkit.messageHandlers.<name>).
inline constexpr const char* kMessageHandlerName = "tonwick";

// Scripts that hand an event's payload text, or a channel's JSON message, to the page.
// Every value from outside is JSON-encoded; no text is spliced into the script.
std::string event_delivery_script(std::string_view event, std::string_view payload);
std::string channel_delivery_script(std::uint64_t channel, std::string_view json_message);

// Polled commands answer nearly the same long text several times a second
// (the whole library, with a few members of the recorder's state changed). A
// call without arguments may therefore be answered as a change: the page
// keeps the last long reply to each such command with the id the shell gave
// it and names that id in its next call ("held"); the shell, which keeps the
// same text, sends only what lies between the unchanged start and end.
struct ReplyReuse {
  std::string command;                // empty: the call's reply is not kept
  std::optional<std::uint64_t> held;  // the id of the reply the page keeps
};

// How the call in `message` may reuse its reply: only calls without arguments do.
ReplyReuse reply_reuse(std::string_view message, const CommandCall& call);

// Replies shorter than this are always sent whole.
inline constexpr std::size_t kKeptReplySize = 16 * 1024;

// What `after` shares with `before`: its first `prefix` and last `suffix`
// bytes, cut at character boundaries, with their lengths in UTF-16 code
// units as the page's strings count them. Both texts must be valid UTF-8.
struct ReplyChange {
  std::size_t prefix = 0;
  std::size_t suffix = 0;
  std::size_t prefix_units = 0;
  std::size_t suffix_units = 0;
};
ReplyChange reply_change(std::string_view before, std::string_view after);

class PageBridge {
 public:
  PageBridge() = default;
  ~PageBridge();
  PageBridge(const PageBridge&) = delete;
  PageBridge& operator=(const PageBridge&) = delete;

  // Injects the page's shell object for the window `label` and registers the handler.
  static void install(WebKitUserContentManager* manager, std::string_view label);

  // Keeps `reply` until complete() or fail_all(); answers its id.
  std::uint64_t hold(WebKitScriptMessageReply* reply, JSCContext* context, ReplyReuse reuse = {});
  // Answers the reply `id` if it is still owed; false when it is not.
  bool complete(std::uint64_t id, const CommandReply& answer);
  // Answers every owed reply with `error`. A reply left pending across a
  // reload makes the next page's web process spin, so this runs first.
  void fail_all(std::string_view error);
  std::size_t pending() const { return pending_.size(); }
  // How many replies were sent as changes of the page's kept reply so far.
  std::size_t replies_as_changes() const { return as_changes_; }

 private:
  struct Pending {
    WebKitScriptMessageReply* reply;
    JSCContext* context;
    ReplyReuse reuse;
  };
  struct KeptReply {
    std::uint64_t id = 0;
    std::string text;
  };
  void answer(const Pending& pending, const CommandReply& reply);
  // Answers a long reply of a command whose replies are kept: whole, or as a change.
  void answer_kept(const Pending& pending, const std::string& reply);
  static void release(const Pending& pending);

  std::map<std::uint64_t, Pending> pending_;
  std::uint64_t next_id_ = 1;
  std::map<std::string, KeptReply, std::less<>> kept_;  // by command
  std::uint64_t next_kept_id_ = 1;
  std::size_t as_changes_ = 0;
};

}  // namespace tonwick
