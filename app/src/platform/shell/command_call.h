#pragma once

// A call of a named command from a window's page, as the desktop shell hands it
// to the application.

#include "util/json.h"
#include "util/json_parts.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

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

// The values a page keeps of each kind, by the ids the shell gave them (see kept_values.h).
using HeldValues = std::map<std::string, std::vector<std::uint64_t>, std::less<>>;

struct CommandMessage {
  CommandCall call;
  HeldValues held;
};

// A page's message {"command": text, "args": object (absent: {}), "held": {kind: [id, ...]}
// (absent: none)} as a call from `label`. Ids that are not non-negative integers are left out.
std::expected<CommandMessage, std::string> read_command_message(std::string_view message, std::string_view label);
// The "held" member of a page's message: {kind: [id, ...]}; anything else holds nothing.
HeldValues read_held_values(const Json& held);

// A command's JSON result. Most results are their text. A value that pages keep
// and ask for again and again (the studio's snapshots) comes as parts, with the
// kind of value they make up, so that the page bridge can send a page only what
// changed since the value of that kind that the page holds.
class CommandResult {
 public:
  CommandResult() : text_("null") {}
  CommandResult(std::string text) : text_(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  CommandResult(const char* text) : text_(text) {}              // NOLINT(google-explicit-constructor)
  CommandResult(std::string kind, JsonPartPtr parts) : kind_(std::move(kind)), parts_(std::move(parts)) {}

  // Empty for a result given as text.
  const std::string& kind() const { return kind_; }
  // Null for a result given as text.
  const JsonPartPtr& parts() const { return parts_; }
  // The whole JSON text.
  std::string text() const { return parts_ ? parts_->whole_text() : text_; }

  friend bool operator==(const CommandResult& result, std::string_view text) { return result.text() == text; }
  friend bool operator==(const CommandResult& result, const std::string& text) { return result.text() == text; }
  friend bool operator==(const CommandResult& result, const char* text) { return result.text() == text; }
  friend bool operator==(const CommandResult& a, const CommandResult& b) { return a.text() == b.text(); }
  friend std::ostream& operator<<(std::ostream& out, const CommandResult& result) { return out << result.text(); }

 private:
  std::string text_;
  std::string kind_;
  JsonPartPtr parts_;
};

// A command's one answer: its result, or an error text.
using CommandReply = std::expected<CommandResult, std::string>;

// Receives the answer; may be called on any thread, exactly once.
using CommandReplyFn = std::function<void(CommandReply)>;

}  // namespace tonwick
