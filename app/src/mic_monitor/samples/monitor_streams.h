#pragma once

// The real-time side of the monitors: the input stream that mixes every input
// buffer to mono into a MonitorRing, and the output stream that plays the ring
// through a LinearResampler at a quarter of full scale.

#include "mic_monitor/samples/monitor_ring.h"
#include "mic_monitor/samples/stream_errors.h"
#include "platform/audio/audio_host.h"

#include <atomic>
#include <expected>
#include <memory>
#include <string>
#include <string_view>

namespace tonwick {

inline constexpr float kMonitorGain = 0.25f;

// The device's default input configuration. Errors:
// "mic_monitor_input_unavailable", "mic_monitor_unsupported_format",
// "mic_monitor_input_start_failed: " + detail (or the access-denied text).
std::expected<DeviceConfig, std::string> monitor_input_config(AudioHost& host, const AudioDevice& device);

// Mixes each whole frame to mono into `ring` while `running` is set.
InputCallback monitor_input_callback(SampleFormat format, std::shared_ptr<std::atomic<bool>> running,
                                     std::shared_ptr<MonitorRing> ring, std::uint16_t channels);

// Plays the ring resampled from `input_rate` to `config.sample_rate` while
// `active` is set, trimming a backlog above 60 ms of input to 20 ms; silence otherwise.
OutputCallback monitor_output_callback(SampleFormat format, const StreamConfig& config, std::uint32_t input_rate,
                                       std::shared_ptr<std::atomic<bool>> active, std::shared_ptr<MonitorRing> ring);

// Clears `flag` and posts `unavailable` when the device went away, otherwise
// `interrupted` + ": " + the layer's text.
ErrorCallback monitor_stream_error_callback(std::shared_ptr<StreamErrors> errors,
                                            std::shared_ptr<std::atomic<bool>> flag, std::string_view unavailable,
                                            std::string_view interrupted);

// A built, not started input stream feeding `ring`. Errors:
// "mic_monitor_input_unavailable", "mic_monitor_unsupported_format",
// "mic_monitor_input_start_failed: " + detail (or the access-denied text).
std::expected<std::unique_ptr<AudioStream>, std::string> open_monitor_input_stream(
    AudioHost& host, const AudioDevice& device, const DeviceConfig& config, std::shared_ptr<MonitorRing> ring,
    std::shared_ptr<std::atomic<bool>> running, std::shared_ptr<StreamErrors> errors);

// A built, not started output stream playing `ring`. Errors:
// "mic_monitor_output_unavailable", "mic_monitor_unsupported_format",
// "mic_monitor_output_start_failed" (logged with its detail).
std::expected<std::unique_ptr<AudioStream>, std::string> open_monitor_output_stream(
    AudioHost& host, const AudioDevice& device, const DeviceConfig& config, std::uint32_t input_rate,
    std::shared_ptr<MonitorRing> ring, std::shared_ptr<std::atomic<bool>> active,
    std::shared_ptr<StreamErrors> errors);

}  // namespace tonwick
