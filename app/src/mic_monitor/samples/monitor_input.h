#pragma once

#include "mic_monitor/samples/monitor_ring.h"
#include "mic_monitor/samples/stream_errors.h"
#include "platform/audio/audio_host.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tonwick {

// An input endpoint opened for a monitor: its built, not started stream, the
// ring the stream fills and the errors it reports.
struct MonitorInput {
  std::unique_ptr<AudioStream> stream;
  std::shared_ptr<MonitorRing> ring;
  std::shared_ptr<StreamErrors> errors;
  std::uint32_t rate = 0;
  std::string endpoint_id;
};

// How many samples the ring holds at an input rate, or why the rate will not do.
using MonitorRingSize = std::function<std::expected<std::size_t, std::string>(std::uint32_t rate)>;

// Resolves `input_id` ("" = the system default now), reads its default
// configuration and builds its stream feeding a new ring while `running` is set.
std::expected<MonitorInput, std::string> open_monitor_input(AudioHost& host, std::string_view input_id,
                                                            std::shared_ptr<std::atomic<bool>> running,
                                                            const MonitorRingSize& ring_size);

}  // namespace tonwick
