/*
 * Turns a page's JSON message into a checked command call. read_command_message parses the text,
 * make_command_call checks the arguments, and read_held_values collects the ids. A missing command
 * name or bad arguments fail the whole message, while unusable held entries are just dropped.
 */
#include "platform/shell/command_call.h"

#include "util/json_reader.h"

namespace tonwick {

std::expected<CommandCall, std::string> make_command_call(std::string command, const Json* args,
                                                          std::string_view label) {
  // Only a null pointer means no arguments; a JSON null or an array is refused.
  if (args != nullptr && !args->is_object()) {
    return std::unexpected("invalid args for command `" + command + "`: expected an object");
  }
  // The arguments are copied, so the call does not depend on the parsed message they came from.
  return CommandCall{.command = std::move(command),
                     .args = args != nullptr ? *args : Json::object(),
                     .window_label = std::string(label)};
}

std::expected<CommandMessage, std::string> read_command_message(std::string_view message, std::string_view label) {
  auto value = parse_json(message);
  if (!value) return std::unexpected("invalid command message: " + value.error());
  const auto command = string_member(*value, "command");
  if (!command) return std::unexpected(std::string("invalid command message: no command name"));
  auto call = make_command_call(std::string(*command), find_member(*value, "args"), label);
  if (!call) return std::unexpected(call.error());
  const Json* held = find_member(*value, "held");
  return CommandMessage{.call = std::move(*call), .held = held ? read_held_values(*held) : HeldValues{}};
}

HeldValues read_held_values(const Json& held) {
  HeldValues values;
  if (!held.is_object()) return values;
  for (const auto& [kind, ids] : held.items()) {
    if (!ids.is_array()) continue;
    // {"a": [1, -2, "x", 4], "b": 5} gives 1 and 4 for "a" and no entry for "b"; an array without
    // usable ids still leaves an empty entry.
    std::vector<std::uint64_t>& kept = values[kind];
    for (const Json& id : ids) {
      if (id.is_number_unsigned()) kept.push_back(id.get<std::uint64_t>());
    }
  }
  return values;
}

}  // namespace tonwick
