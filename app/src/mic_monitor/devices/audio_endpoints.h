#pragma once

// The input and output endpoints the user can pick for the monitors and the
// device tests, and how a picked id ("" = the system default) becomes a device
// of the audio device layer.

#include "platform/audio/audio_host.h"
#include "util/json_fwd.h"

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

class JsonWriter;

struct AudioEndpoint {
  std::string id;
  std::string name;
};

struct DeviceLists {
  std::vector<AudioEndpoint> inputs;
  std::vector<AudioEndpoint> outputs;
};

// A device of the layer together with the endpoint id it was resolved from.
struct ResolvedDevice {
  AudioDevice device;
  std::string endpoint_id;
};

// "mic_monitor_input_unavailable" or "mic_monitor_output_unavailable".
std::string_view unavailable_code(DeviceDirection direction);

// Writes "[mic-monitor] <code>: <detail>" to standard error and answers the code alone.
std::string log_monitor_error(std::string_view code, std::string_view detail);
std::string log_monitor_error(std::string_view code, const AudioError& detail);

std::expected<std::vector<AudioEndpoint>, std::string> list_endpoints(AudioHost& host, DeviceDirection direction);
std::expected<std::string, std::string> default_endpoint_id(AudioHost& host, DeviceDirection direction);
bool endpoint_is_active(AudioHost& host, std::string_view id);
std::expected<ResolvedDevice, std::string> resolve_monitor_device(AudioHost& host, std::string_view id,
                                                                  DeviceDirection direction);

// The answer of the command that lists the devices.
std::expected<DeviceLists, std::string> list_monitor_devices(AudioHost& host);

// {"id":...,"name":...} and {"inputs":[...],"outputs":[...]}, members in that order.
void write_audio_endpoint(JsonWriter& writer, const AudioEndpoint& endpoint);
void write_device_lists(JsonWriter& writer, const DeviceLists& lists);
std::string serialize_audio_endpoint(const AudioEndpoint& endpoint);
std::string serialize_device_lists(const DeviceLists& lists);

// "input" or "output"; the JSON reader also takes an object whose single member has one of these names.
std::string_view device_direction_name(DeviceDirection direction);
std::expected<DeviceDirection, std::string> device_direction_from_json(const Json& value);

}  // namespace tonwick
