/*
 * Turns an endpoint id into a device the audio layer can open, and lists endpoints and writes them
 * as JSON. resolve_monitor_device sends an empty id to the default lookup and any other id to the
 * listing. Both lookups ask the host more than once and compare the answers, since devices can
 * come and go between the calls. Lookup errors are short codes; where the host's own detail is
 * kept, it goes to standard error through log_monitor_error.
 */
#include "mic_monitor/devices/audio_endpoints.h"

#include "util/json.h"
#include "util/json_writer.h"

#include <algorithm>
#include <iostream>
#include <optional>

namespace tonwick {
namespace {

constexpr std::string_view kDevicesFailed = "mic_monitor_devices_failed";
constexpr std::string_view kAmbiguous = "mic_monitor_device_ambiguous";

std::unexpected<std::string> failure(std::string_view code) { return std::unexpected(std::string(code)); }

std::optional<DeviceDirection> direction_named(std::string_view name) {
  if (name == "input") return DeviceDirection::input;
  if (name == "output") return DeviceDirection::output;
  return std::nullopt;
}

// The default device, checked against the default endpoint id before and after
// it was taken, so that a default that changes meanwhile is never mismatched.
std::expected<ResolvedDevice, std::string> resolve_default(AudioHost& host, DeviceDirection direction) {
  auto before = default_endpoint_id(host, direction);
  if (!before) return std::unexpected(before.error());
  auto device = host.default_device(direction);
  if (!device) return failure(unavailable_code(direction));
  auto after = default_endpoint_id(host, direction);
  if (!after) return std::unexpected(after.error());
  // A default that moved from one id to another during the lookup is refused, not looked up again;
  // a new attempt is up to the caller.
  if (*before != *after) return failure(unavailable_code(direction));
  return ResolvedDevice{std::move(*device), std::move(*before)};
}

// A listed endpoint, matched to the device of the same friendly name.
std::expected<ResolvedDevice, std::string> resolve_listed(AudioHost& host, std::string_view id,
                                                          DeviceDirection direction) {
  const std::string_view unavailable = unavailable_code(direction);
  auto endpoints = list_endpoints(host, direction);
  if (!endpoints) return std::unexpected(endpoints.error());
  const auto chosen = std::ranges::find(*endpoints, id, &AudioEndpoint::id);
  if (chosen == endpoints->end()) return failure(unavailable);
  // The device is picked by name further down, so a name shared by two endpoints, such as two
  // microphones both called "USB Mic", cannot tell them apart and is refused even when the id is
  // unique.
  if (std::ranges::count(*endpoints, chosen->name, &AudioEndpoint::name) != 1) return failure(kAmbiguous);

  // This is a second listing, so the loop checks for duplicate names again: a twin may have
  // appeared since the first. A failure here is logged under the unavailable code, not under the
  // one list_endpoints uses.
  auto devices = host.devices(direction);
  if (!devices) return std::unexpected(log_monitor_error(unavailable, devices.error()));
  const AudioDevice* candidate = nullptr;
  for (const AudioDevice& device : *devices) {
    if (device.name != chosen->name) continue;
    if (candidate != nullptr) return failure(kAmbiguous);
    candidate = &device;
  }
  // Activity is asked last, so that an endpoint that went inactive while the lists were compared
  // is not returned.
  if (candidate == nullptr || !endpoint_is_active(host, id)) return failure(unavailable);
  // candidate points into the local list, so the device is copied out before that list goes away.
  return ResolvedDevice{*candidate, std::string(id)};
}

}  // namespace

std::string_view unavailable_code(DeviceDirection direction) {
  return direction == DeviceDirection::input ? "mic_monitor_input_unavailable" : "mic_monitor_output_unavailable";
}

std::string log_monitor_error(std::string_view code, std::string_view detail) {
  std::cerr << "[mic-monitor] " << code << ": " << detail << '\n';
  return std::string(code);
}

std::string log_monitor_error(std::string_view code, const AudioError& detail) {
  return log_monitor_error(code, detail.message);
}

std::expected<std::vector<AudioEndpoint>, std::string> list_endpoints(AudioHost& host, DeviceDirection direction) {
  auto devices = host.devices(direction);
  if (!devices) return std::unexpected(log_monitor_error(kDevicesFailed, devices.error()));
  std::vector<AudioEndpoint> endpoints;
  endpoints.reserve(devices->size());
  // The list is local, so its strings can be moved out. An empty list is a valid answer, not an
  // error.
  for (AudioDevice& device : *devices) endpoints.push_back({std::move(device.id), std::move(device.name)});
  return endpoints;
}

// The host's error is replaced by the unavailable code, and its detail is not logged.
std::expected<std::string, std::string> default_endpoint_id(AudioHost& host, DeviceDirection direction) {
  auto id = host.default_device_id(direction);
  if (!id) return failure(unavailable_code(direction));
  return std::move(*id);
}

bool endpoint_is_active(AudioHost& host, std::string_view id) { return host.is_active(id); }

std::expected<ResolvedDevice, std::string> resolve_monitor_device(AudioHost& host, std::string_view id,
                                                                  DeviceDirection direction) {
  return id.empty() ? resolve_default(host, direction) : resolve_listed(host, id, direction);
}

// Both directions must succeed: a failed output listing also discards the inputs already read.
std::expected<DeviceLists, std::string> list_monitor_devices(AudioHost& host) {
  auto inputs = list_endpoints(host, DeviceDirection::input);
  if (!inputs) return std::unexpected(inputs.error());
  auto outputs = list_endpoints(host, DeviceDirection::output);
  if (!outputs) return std::unexpected(outputs.error());
  return DeviceLists{std::move(*inputs), std::move(*outputs)};
}

void write_audio_endpoint(JsonWriter& writer, const AudioEndpoint& endpoint) {
  writer.begin_object();
  writer.key("id"); writer.string(endpoint.id);
  writer.key("name"); writer.string(endpoint.name);
  writer.end_object();
}

void write_device_lists(JsonWriter& writer, const DeviceLists& lists) {
  writer.begin_object();
  // The pairs hold pointers so that the two vectors are not copied.
  for (const auto& [name, endpoints] : {std::pair{"inputs", &lists.inputs}, std::pair{"outputs", &lists.outputs}}) {
    writer.key(name);
    writer.begin_array();
    for (const AudioEndpoint& endpoint : *endpoints) write_audio_endpoint(writer, endpoint);
    writer.end_array();
  }
  writer.end_object();
}

std::string serialize_audio_endpoint(const AudioEndpoint& endpoint) {
  std::string out;
  JsonWriter writer(out, JsonLayout::compact);
  write_audio_endpoint(writer, endpoint);
  return out;
}

std::string serialize_device_lists(const DeviceLists& lists) {
  std::string out;
  JsonWriter writer(out, JsonLayout::compact);
  write_device_lists(writer, lists);
  return out;
}

std::string_view device_direction_name(DeviceDirection direction) {
  return direction == DeviceDirection::input ? "input" : "output";
}

// The object form is read by its key alone, so {"input":null} means input. An object with no
// member or with two is refused, and so is a name in another case, such as "Input".
std::expected<DeviceDirection, std::string> device_direction_from_json(const Json& value) {
  std::optional<DeviceDirection> direction;
  if (value.is_string()) direction = direction_named(value.get_ref<const std::string&>());
  if (value.is_object() && value.size() == 1) direction = direction_named(value.begin().key());
  if (!direction) return failure("unknown variant, expected \"input\" or \"output\"");
  return *direction;
}

}  // namespace tonwick
