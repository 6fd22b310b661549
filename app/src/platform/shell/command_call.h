#pragma once

// A call of a named command from a window's page, as the desktop shell hands it
// to the application.

#include "util/json.h"

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace tonwick {

struct CommandCall {
  std::string command;
  Json args = Json::object();  // as the page sent them
  std::string window_label;    // the calling window
};

// A call of `command` from the window `label` with the arguments the page sent
// (nullptr: none, so {}); fails unless they are an object.
std::expected<CommandCall, std::string> make_command_call(std::string command, const Json* args,
                                                          std::string_view label);

// A page's message {"command": text, "args": object (absent: {})} as a call from `label`.
std::expected<CommandCall, std::string> read_command_message(std::string_view message, std::string_view label);

// A command's one answer: the result as JSON text, or an error text.
using CommandReply = std::expected<std::string, std::string>;

// Receives the answer; may be called on any thread, exactly once.
using CommandReplyFn = std::function<void(CommandReply)>;

}  // namespace tonwick
