#pragma once

// The shell's own commands, whose names begin with "plugin:": checked against
// the application's grant by the calling window's label, then answered here.
// Only the commands the web UI uses exist; every other name is refused.

#include "config/app_config.h"
#include "platform/shell/command_call.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace tonwick {

inline constexpr std::string_view kShellCommandPrefix = "plugin:";

// Sends a JSON message into the calling page's message channel `channel`; from any thread.
using ChannelSend = std::function<void(std::uint64_t channel, std::string json_message)>;

// Shell commands that take a while (the updater's): answered later, off the main thread.
class LaterShellCommands {
 public:
  virtual ~LaterShellCommands() = default;
  // Starts `call` and returns true when it is one of these commands; `reply`
  // is then called once, on any thread, and `send` reaches the calling page.
  virtual bool start(const CommandCall& call, CommandReplyFn reply, ChannelSend send) = 0;
};

// What the shell's commands reach outside the shell.
struct ShellServices {
  std::string app_version;
  // Hands a web, mail or telephone address to the desktop's handler for it.
  std::function<std::expected<void, std::string>(const std::string& url)> open_url;
  // Asks the program to restart; `reply` gets null once it is about to, or the
  // reason it does not. Called on the thread that starts later shell commands.
  // Empty when the program cannot restart.
  std::function<void(CommandReplyFn reply)> restart;
  // The updater's commands; without them a check finds no update.
  std::shared_ptr<LaterShellCommands> later{};
};

// The events a window's page listens to, by the ids the page holds.
class EventListeners {
 public:
  std::uint64_t add(std::string event);
  void remove(std::uint64_t id);
  bool listens(std::string_view event) const;
  // A new page starts without listeners.
  void clear() { by_id_.clear(); }

 private:
  std::map<std::uint64_t, std::string> by_id_;
  std::uint64_t next_id_ = 1;
};

// What the shell keeps for the page that a window shows.
struct PageState {
  EventListeners listeners;
  // The shell loaded the page again after the window lost the one before
  // (desktop_shell.h: page_lost); "plugin:window|page_reloaded" tells the page once.
  bool reloaded_after_loss = false;
};

// Starts the shell command `call` when the grant allows it and it is the
// restart or one of `services.later`; false when it is to be answered at once instead.
bool start_later_shell_command(const PermissionGrant& grant, const ShellServices& services, const CommandCall& call,
                               CommandReplyFn reply, ChannelSend send);

// Answers the shell command `call` (its name begins with kShellCommandPrefix)
// of the page whose state is `page`.
CommandReply answer_shell_command(const PermissionGrant& grant, const ShellServices& services,
                                  const CommandCall& call, PageState& page);

}  // namespace tonwick
