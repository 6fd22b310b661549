#pragma once

#include "mic_monitor/samples/monitor_ring.h"
#include "mic_monitor/samples/stream_errors.h"
#include "platform/audio/audio_host.h"

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tonwick {

// The microphone monitor's open, started output and the endpoint it plays to.
struct MonitorOutput {
  std::unique_ptr<AudioStream> stream;
  std::shared_ptr<StreamErrors> errors;
  std::shared_ptr<std::atomic<bool>> active;
  std::string endpoint_id;
};

// Makes `current` play `ring` on `output_id` ("" = the system default now).
// An output already on that endpoint is kept as it is. Otherwise a new stream
// is started first and only then replaces the old one, so a failure leaves
// `current` untouched; the ring's backlog is dropped when a new output takes over.
std::expected<void, std::string> open_monitor_output(AudioHost& host, std::optional<MonitorOutput>& current,
                                                     std::string_view output_id,
                                                     const std::shared_ptr<MonitorRing>& ring,
                                                     std::uint32_t input_rate);

}  // namespace tonwick
