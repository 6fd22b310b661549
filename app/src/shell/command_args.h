#pragma once

// Reading a command's arguments from the object a page sent. A missing or
// mistyped argument is the shell's argument error, which names the argument
// and the command:
//   invalid argument "action" of command "record_action": missing
//   invalid argument "enabled" of command "set_mic_monitor": invalid type: string "yes", expected a boolean

#include "platform/audio/audio_host.h"
#include "platform/shell/command_call.h"

#include <expected>
#include <string>
#include <string_view>

namespace tonwick {


std::expected<std::string, std::string> string_argument(const CommandCall& call, std::string_view name);
std::expected<bool, std::string> bool_argument(const CommandCall& call, std::string_view name);
// Any JSON value, null included; only a missing one is an error.
std::expected<Json, std::string> json_argument(const CommandCall& call, std::string_view name);
// "input" or "output".
std::expected<DeviceDirection, std::string> direction_argument(const CommandCall& call, std::string_view name);

}  // namespace tonwick
