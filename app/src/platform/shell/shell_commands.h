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
#include <string>
#include <string_view>

namespace tonwick {

inline constexpr std::string_view kShellCommandPrefix = "plugin:";

// What the shell's commands reach outside the shell.
struct ShellServices {
  std::string app_version;
  // Hands a web, mail or telephone address to the desktop's handler for it.
  std::function<std::expected<void, std::string>(const std::string& url)> open_url;
  // Asks the program to restart; empty when it cannot.
  std::function<void()> restart;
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

// Answers the shell command `call` (its name begins with kShellCommandPrefix).
CommandReply answer_shell_command(const PermissionGrant& grant, const ShellServices& services,
                                  const CommandCall& call, EventListeners& listeners);

}  // namespace tonwick
