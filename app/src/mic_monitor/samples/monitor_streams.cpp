/*
 * Builds the device streams of the monitors and the callbacks that run inside them. The input
 * callback mixes each frame to mono and pushes it into the ring; the output callback pulls from
 * the ring through the resampler and writes one value to all channels of a frame. Each stream is
 * gated by an atomic flag that its error callback clears: the input then drops its samples and the
 * output plays silence, while the posted text waits for whoever polls the error store.
 */
#include "mic_monitor/samples/monitor_streams.h"

#include "audio/device_error.h"
#include "audio/sample_convert.h"
#include "mic_monitor/devices/audio_endpoints.h"
#include "mic_monitor/samples/linear_resampler.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tonwick {
namespace {

constexpr std::string_view kInputStartFailed = "mic_monitor_input_start_failed";
constexpr std::string_view kInputInterrupted = "mic_monitor_input_interrupted";
constexpr std::string_view kOutputStartFailed = "mic_monitor_output_start_failed";
constexpr std::string_view kOutputInterrupted = "mic_monitor_output_interrupted";
constexpr std::string_view kUnsupported = "mic_monitor_unsupported_format";

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// Not finite: 0; otherwise limited to [-1, 1].
float sanitized(float value) { return std::isfinite(value) ? std::clamp(value, -1.0f, 1.0f) : 0.0f; }

// A missing device and an unsupported format get codes of their own; other errors are told with
// the start code and the error itself.
std::string input_failure(const AudioError& error) {
  switch (error.kind) {
    case AudioErrorKind::device_not_available: return std::string(unavailable_code(DeviceDirection::input));
    case AudioErrorKind::config_not_supported: return std::string(kUnsupported);
    default: return device_error_text(kInputStartFailed, error);
  }
}

// The output's counterpart, which hands the remaining errors to log_monitor_error.
std::string output_failure(const AudioError& error) {
  switch (error.kind) {
    case AudioErrorKind::device_not_available: return std::string(unavailable_code(DeviceDirection::output));
    case AudioErrorKind::config_not_supported: return std::string(kUnsupported);
    default: return log_monitor_error(kOutputStartFailed, error);
  }
}

// Pushes one mono sample per frame, the mean of its channels: stereo 0.5 and 0.3 give 0.4. The
// caller makes sure that channels is not 0. Samples after the last whole frame are left out, so 7
// stereo samples make 3 frames.
template <typename T>
void mix_to_ring(std::span<const T> samples, std::size_t channels, MonitorRing& ring) {
  const auto divisor = static_cast<float>(channels);
  const std::size_t frames = samples.size() / channels;
  for (std::size_t frame = 0; frame < frames; ++frame) {
    // Negative zero is the neutral start of a float sum: a frame of -0.0 stays -0.0, which +0.0
    // would turn positive.
    float sum = -0.0f;
    for (const T sample : samples.subspan(frame * channels, channels)) {
      // Cleaned before it is added, as a single NaN would spoil the whole frame.
      sum += sanitized(to_float_sample(sample)) / divisor;
    }
    ring.push(sanitized(sum));
  }
}

// What an output callback carries from one buffer to the next. The resampler has to live here,
// since its position and held pair continue across buffer borders.
struct OutputState {
  LinearResampler resampler;
  std::shared_ptr<std::atomic<bool>> active;
  std::shared_ptr<MonitorRing> ring;
  std::size_t channels;
  std::uint32_t input_rate;

  // Bounds the delay: with more than 60 ms waiting, the oldest samples go until 20 ms are left. At
  // 48000 Hz the limit is 2880 samples, so 3000 waiting means 2040 dropped and 960 kept. Cutting
  // well below the limit lets the backlog grow by 40 ms before the next cut.
  void trim() {
    const std::size_t waiting = ring->len();
    if (waiting <= std::size_t{input_rate} * 60 / 1000) return;
    ring->discard(waiting - input_rate / 50);
    // The held pair dates from before the cut; interpolating from it would join samples that were
    // never neighbours.
    resampler.reset();
  }

  template <typename T>
  void render(std::span<T> buffer) {
    // While the flag is down the ring is left alone, because another output may still be reading
    // it. Zero channels would divide by zero below.
    if (!active->load(std::memory_order_acquire) || channels == 0) {
      std::ranges::fill(buffer, silent_sample<T>());
      return;
    }
    trim();
    // Rounded down to whole frames: 1025 stereo samples give 1024, and the odd one is filled with
    // silence at the end.
    const std::size_t whole = buffer.size() / channels * channels;
    for (std::size_t at = 0; at < whole; at += channels) {
      // The limit applies before the gain. When the ring runs dry the resampler answers 0, so a
      // gap is heard as silence and the callback never waits.
      const T value = from_float_sample<T>(sanitized(resampler.next(*ring)) * kMonitorGain);
      std::fill_n(buffer.begin() + static_cast<std::ptrdiff_t>(at), channels, value);
    }
    std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(whole), buffer.end(), silent_sample<T>());
  }
};

}  // namespace

std::expected<DeviceConfig, std::string> monitor_input_config(AudioHost& host, const AudioDevice& device) {
  auto config = host.default_config(device);
  if (!config) {
    if (config.error().kind == AudioErrorKind::device_not_available) {
      return failure(unavailable_code(DeviceDirection::input));
    }
    return std::unexpected(device_error_text(kInputStartFailed, config.error()));
  }
  // Refused here, before a ring is sized from the rate or a stream is built for the channels.
  if (config->stream.sample_rate == 0 || config->stream.channels == 0) return failure(kUnsupported);
  return *config;
}

// The sample type is chosen once, when the callback is made, not for each buffer. The callback
// holds its own shares of the flag and the ring, so both live as long as it does.
InputCallback monitor_input_callback(SampleFormat format, std::shared_ptr<std::atomic<bool>> running,
                                     std::shared_ptr<MonitorRing> ring, std::uint16_t channels) {
  return visit_sample_type(format, [&]<typename T>(std::type_identity<T>) -> InputCallback {
    return [running = std::move(running), ring = std::move(ring), channels = std::size_t{channels}](
               const InputBuffer& buffer) {
      if (!running->load(std::memory_order_acquire) || channels == 0) return;
      mix_to_ring(buffer.samples<T>(), channels, *ring);
    };
  });
}

OutputCallback monitor_output_callback(SampleFormat format, const StreamConfig& config, std::uint32_t input_rate,
                                       std::shared_ptr<std::atomic<bool>> active, std::shared_ptr<MonitorRing> ring) {
  OutputState state{LinearResampler(input_rate, config.sample_rate), std::move(active), std::move(ring),
                    config.channels, input_rate};
  return visit_sample_type(format, [&]<typename T>(std::type_identity<T>) -> OutputCallback {
    // Mutable, because rendering moves the resampler inside the captured state.
    return [state = std::move(state)](const OutputBuffer& buffer, const OutputTiming&) mutable {
      state.render(buffer.samples<T>());
    };
  });
}

ErrorCallback monitor_stream_error_callback(std::shared_ptr<StreamErrors> errors,
                                            std::shared_ptr<std::atomic<bool>> flag, std::string_view unavailable,
                                            std::string_view interrupted) {
  // The texts are copied into strings, since the callback can run after the caller's views are
  // gone.
  return [errors = std::move(errors), flag = std::move(flag), unavailable = std::string(unavailable),
          interrupted = std::string(interrupted)](const AudioError& error) {
    // The flag falls before the text is posted, so a reader can find it down with no error there
    // yet and needs an answer of its own for that moment.
    flag->store(false);
    if (error.kind == AudioErrorKind::device_not_available) {
      errors->post(unavailable);
    } else {
      // The code comes first and the device's message after a colon, as in
      // "mic_monitor_input_interrupted: " followed by the message.
      errors->post(interrupted + ": " + error.message);
    }
  };
}

std::expected<std::unique_ptr<AudioStream>, std::string> open_monitor_input_stream(
    AudioHost& host, const AudioDevice& device, const DeviceConfig& config, std::shared_ptr<MonitorRing> ring,
    std::shared_ptr<std::atomic<bool>> running, std::shared_ptr<StreamErrors> errors) {
  // Both callbacks share running, so a stream error also ends the filling of the ring.
  auto stream = host.build_input_stream(
      device, config.stream, config.format,
      monitor_input_callback(config.format, running, std::move(ring), config.stream.channels),
      monitor_stream_error_callback(std::move(errors), running, unavailable_code(DeviceDirection::input),
                                    kInputInterrupted));
  if (!stream) return std::unexpected(input_failure(stream.error()));
  return std::move(*stream);
}

std::expected<std::unique_ptr<AudioStream>, std::string> open_monitor_output_stream(
    AudioHost& host, const AudioDevice& device, const DeviceConfig& config, std::uint32_t input_rate,
    std::shared_ptr<MonitorRing> ring, std::shared_ptr<std::atomic<bool>> active,
    std::shared_ptr<StreamErrors> errors) {
  // Both callbacks share active: the caller raises it when this output may read the ring, and a
  // stream error lowers it again.
  auto stream = host.build_output_stream(
      device, config.stream, config.format,
      monitor_output_callback(config.format, config.stream, input_rate, active, std::move(ring)),
      monitor_stream_error_callback(std::move(errors), active, unavailable_code(DeviceDirection::output),
                                    kOutputInterrupted));
  if (!stream) return std::unexpected(output_failure(stream.error()));
  return std::move(*stream);
}

}  // namespace tonwick
