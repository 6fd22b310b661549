/*
 * Opens the output that plays the ring, or keeps the current one if it already sits on the wanted
 * endpoint. A new stream is started with its active flag down, so it plays silence while the old
 * one may still be reading. Only the last steps drop the old stream, empty the ring and raise the
 * flag, which keeps the two from reading the single-consumer ring together.
 */
#include "mic_monitor/samples/monitor_output.h"

#include "mic_monitor/devices/audio_endpoints.h"
#include "mic_monitor/samples/monitor_streams.h"

#include <utility>

namespace tonwick {
namespace {

constexpr std::string_view kOutputStartFailed = "mic_monitor_output_start_failed";

std::expected<DeviceConfig, std::string> monitor_output_config(AudioHost& host, const AudioDevice& device) {
  auto config = host.default_config(device);
  if (!config) {
    if (config.error().kind == AudioErrorKind::device_not_available) {
      return std::unexpected(std::string(unavailable_code(DeviceDirection::output)));
    }
    return std::unexpected(log_monitor_error(kOutputStartFailed, config.error()));
  }
  // The rate divides in the resampler's step and the channel count in the frame count, so neither
  // may be zero.
  if (config->stream.sample_rate == 0 || config->stream.channels == 0) {
    return std::unexpected(std::string("mic_monitor_unsupported_format"));
  }
  return *config;
}

}  // namespace

std::expected<void, std::string> open_monitor_output(AudioHost& host, std::optional<MonitorOutput>& current,
                                                     std::string_view output_id,
                                                     const std::shared_ptr<MonitorRing>& ring,
                                                     std::uint32_t input_rate) {
  std::string target(output_id);
  // An empty id is turned into the default's endpoint id, so a changed default no longer matches
  // the current output.
  if (target.empty()) {
    auto id = default_endpoint_id(host, DeviceDirection::output);
    if (!id) return std::unexpected(id.error());
    target = std::move(*id);
  }
  if (current && current->endpoint_id == target) return {};

  // Resolves output_id afresh, not target; the endpoint kept below is the one found here, even if
  // the default moved in between.
  auto resolved = resolve_monitor_device(host, output_id, DeviceDirection::output);
  if (!resolved) return std::unexpected(resolved.error());
  auto config = monitor_output_config(host, resolved->device);
  if (!config) return std::unexpected(config.error());

  auto errors = std::make_shared<StreamErrors>();
  auto active = std::make_shared<std::atomic<bool>>(false);
  auto stream = open_monitor_output_stream(host, resolved->device, *config, input_rate, ring, active, errors);
  if (!stream) return std::unexpected(stream.error());
  if (auto started = (*stream)->start(); !started) {
    return std::unexpected(log_monitor_error(kOutputStartFailed, started.error()));
  }
  current.reset();  // the old stream stops here, before the ring is touched
  ring->clear();
  // Pairs with the acquire load in the output callback, which thus sees the emptied ring before it
  // reads from it.
  active->store(true, std::memory_order_release);
  current = MonitorOutput{std::move(*stream), std::move(errors), std::move(active), std::move(resolved->endpoint_id)};
  return {};
}

}  // namespace tonwick
