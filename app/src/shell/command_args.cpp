/*
 * Looks up one named argument in a command's JSON object and returns it as the wanted type or as
 * an error text. Each reader first tells a missing member from a present one, then checks the type
 * before converting, and every failure is worded by the same helper.
 */
#include "shell/command_args.h"

#include "mic_monitor/devices/audio_endpoints.h"
#include "util/json.h"
#include "util/json_reader.h"

namespace tonwick {
namespace {

std::unexpected<std::string> argument_error(const CommandCall& call, std::string_view name, std::string_view message) {
  return std::unexpected("invalid argument \"" + std::string(name) + "\" of command \"" + call.command +
                         "\": " + std::string(message));
}

// Supplies only the tail of the message; argument_error puts the argument and command names before
// it.
std::unexpected<std::string> type_error(const CommandCall& call, std::string_view name, const Json& value,
                                        std::string_view expected) {
  return argument_error(call, name, "invalid type: " + describe_json_value(value) + ", expected " +
                                        std::string(expected));
}

}  // namespace

std::expected<Json, std::string> json_argument(const CommandCall& call, std::string_view name) {
  const Json* value = find_member(call.args, name);
  // A member holding JSON null still yields a pointer, so it passes here.
  if (!value) return argument_error(call, name, "missing");
  return *value;
}

std::expected<std::string, std::string> string_argument(const CommandCall& call, std::string_view name) {
  const Json* value = find_member(call.args, name);
  if (!value) return argument_error(call, name, "missing");
  if (!value->is_string()) return type_error(call, name, *value, "a string");
  return value->get<std::string>();
}

std::expected<bool, std::string> bool_argument(const CommandCall& call, std::string_view name) {
  const Json* value = find_member(call.args, name);
  if (!value) return argument_error(call, name, "missing");
  // Nothing is coerced: 1 or "true" is a type error.
  if (!value->is_boolean()) return type_error(call, name, *value, "a boolean");
  return value->get<bool>();
}

std::expected<DeviceDirection, std::string> direction_argument(const CommandCall& call, std::string_view name) {
  const Json* value = find_member(call.args, name);
  if (!value) return argument_error(call, name, "missing");
  auto direction = device_direction_from_json(*value);
  // A wrong type and an unknown word both take the parser's own error text.
  if (!direction) return argument_error(call, name, direction.error());
  return *direction;
}

}  // namespace tonwick
