#pragma once

// A call of a named command from a window's page, as the desktop shell hands it
// to the application.

#include "util/json.h"

#include <expected>
#include <functional>
#include <string>

namespace tonwick {

struct CommandCall {
  std::string command;
  Json args = Json::object();  // as the page sent them
  std::string window_label;    // the calling window
};

// A command's one answer: the result as JSON text, or an error text.
using CommandReply = std::expected<std::string, std::string>;

// Receives the answer; may be called on any thread, exactly once.
using CommandReplyFn = std::function<void(CommandReply)>;

}  // namespace tonwick
