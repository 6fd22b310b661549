/*
 * Turns an input id into a built stream with its ring and error store, going from device to
 * configuration to ring to stream and ending at the first step that fails. The caller's ring_size
 * both judges the rate and sizes the ring, so a refused rate never gets as far as a stream.
 * Nothing here sets running or starts the stream; the caller does both, the flag first.
 */
#include "mic_monitor/samples/monitor_input.h"

#include "mic_monitor/devices/audio_endpoints.h"
#include "mic_monitor/samples/monitor_streams.h"

#include <utility>

namespace tonwick {

std::expected<MonitorInput, std::string> open_monitor_input(AudioHost& host, std::string_view input_id,
                                                            std::shared_ptr<std::atomic<bool>> running,
                                                            const MonitorRingSize& ring_size) {
  auto input = resolve_monitor_device(host, input_id, DeviceDirection::input);
  if (!input) return std::unexpected(input.error());
  auto config = monitor_input_config(host, input->device);
  if (!config) return std::unexpected(config.error());
  const std::uint32_t rate = config->stream.sample_rate;
  auto size = ring_size(rate);
  if (!size) return std::unexpected(size.error());
  auto ring = std::make_shared<MonitorRing>(*size);
  auto errors = std::make_shared<StreamErrors>();
  auto stream = open_monitor_input_stream(host, input->device, *config, ring, std::move(running), errors);
  if (!stream) return std::unexpected(stream.error());
  return MonitorInput{std::move(*stream), std::move(ring), std::move(errors), rate, std::move(input->endpoint_id)};
}

}  // namespace tonwick
