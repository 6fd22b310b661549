#pragma once

// The audio device layer: the one interface through which the program reaches
// sound devices. Backends: pulse_host.cpp (the PulseAudio client library; also
// serves PipeWire desktops) and fake_host.cpp (scripted, for tests).
//
// Contract for every backend:
// - Devices are plain values. A device is one endpoint of one direction: an
//   output (a sink) or an input (a source, the monitor of a sink included).
//   `id` is the endpoint's stable identifier (the sink's or source's name) and
//   `name` its friendly name (its description); several devices may share a
//   friendly name, never an id.
// - Host operations (listing, defaults, configurations, building streams) may
//   be called from any thread, also concurrently; they block until the sound
//   server has answered. Nothing is cached: every call asks again. They must
//   never be called from a stream callback.
// - A stream is built on one device for one configuration and sample format,
//   with a data callback and an error callback. Its data callback runs only
//   once start() has been called (the first may run before start() returns).
//   Callbacks run on the stream's own thread (in the fake: the thread of the
//   test that drives it), one at a time, never concurrently with each other.
//   Destroying the stream stops it; once the destructor has returned no
//   callback of that stream runs or will run. A stream must not be destroyed
//   from inside its own callbacks.
// - The data callback runs in real time: it must not block on a lock that is
//   held for long elsewhere, must not wait for other threads and should not
//   allocate. Buffers hold interleaved samples in the stream's sample format,
//   aligned for that format. The PulseAudio backend always hands whole
//   frames; the fake hands whatever the test gives, so that callbacks can be
//   tested on a trailing partial frame.
// - The error callback is called at most once per stream, when the stream
//   fails after it was built: the device went away (device_not_available) or
//   the stream broke otherwise. A failed stream delivers no more data; the
//   owner decides whether to build a new one.
// - Streams never follow the system's default device by themselves: a stream
//   stays on the device it was built for until it fails.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace tonwick {

enum class DeviceDirection { input, output };

enum class SampleFormat { i8, i16, i32, i64, u8, u16, u32, u64, f32, f64 };

// "I8", "I16", ... "F64": the names used in error texts.
constexpr std::string_view sample_format_name(SampleFormat format) {
  switch (format) {
    case SampleFormat::i8: return "I8";
    case SampleFormat::i16: return "I16";
    case SampleFormat::i32: return "I32";
    case SampleFormat::i64: return "I64";
    case SampleFormat::u8: return "U8";
    case SampleFormat::u16: return "U16";
    case SampleFormat::u32: return "U32";
    case SampleFormat::u64: return "U64";
    case SampleFormat::f32: return "F32";
    case SampleFormat::f64: return "F64";
  }
  return "?";
}

// Calls `visitor(std::type_identity<T>{})` with the C++ sample type of `format`,
// so that one template serves all ten formats.
template <typename Visitor>
constexpr decltype(auto) visit_sample_type(SampleFormat format, Visitor&& visitor) {
  switch (format) {
    case SampleFormat::i8: return std::forward<Visitor>(visitor)(std::type_identity<std::int8_t>{});
    case SampleFormat::i16: return std::forward<Visitor>(visitor)(std::type_identity<std::int16_t>{});
    case SampleFormat::i32: return std::forward<Visitor>(visitor)(std::type_identity<std::int32_t>{});
    case SampleFormat::i64: return std::forward<Visitor>(visitor)(std::type_identity<std::int64_t>{});
    case SampleFormat::u8: return std::forward<Visitor>(visitor)(std::type_identity<std::uint8_t>{});
    case SampleFormat::u16: return std::forward<Visitor>(visitor)(std::type_identity<std::uint16_t>{});
    case SampleFormat::u32: return std::forward<Visitor>(visitor)(std::type_identity<std::uint32_t>{});
    case SampleFormat::u64: return std::forward<Visitor>(visitor)(std::type_identity<std::uint64_t>{});
    case SampleFormat::f32: return std::forward<Visitor>(visitor)(std::type_identity<float>{});
    case SampleFormat::f64: break;
  }
  return std::forward<Visitor>(visitor)(std::type_identity<double>{});
}

constexpr std::size_t sample_format_size(SampleFormat format) {
  return visit_sample_type(format, []<typename T>(std::type_identity<T>) { return sizeof(T); });
}

enum class AudioErrorKind {
  device_not_available,  // the device does not exist (any more)
  config_not_supported,  // the device refuses this configuration or sample format
  access_denied,         // the system refuses this program access to sound
  other,
};

struct AudioError {
  AudioErrorKind kind = AudioErrorKind::other;
  std::string message;  // the display text of the failure

  friend bool operator==(const AudioError&, const AudioError&) = default;
};

struct AudioDevice {
  std::string id;
  std::string name;
  DeviceDirection direction = DeviceDirection::output;

  friend bool operator==(const AudioDevice&, const AudioDevice&) = default;
};

// A stream's shape; buffer sizes are always the backend's own default.
struct StreamConfig {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;

  friend bool operator==(const StreamConfig&, const StreamConfig&) = default;
};

// What a device offers by default: the configuration and sample format that
// need no conversion the program would have to care about.
struct DeviceConfig {
  StreamConfig stream;
  SampleFormat format = SampleFormat::f32;

  friend bool operator==(const DeviceConfig&, const DeviceConfig&) = default;
};

// One device buffer handed to a callback: interleaved samples of `format`.
template <typename Byte>
struct SampleBuffer {
  SampleFormat format;
  std::span<Byte> bytes;

  // The buffer seen as samples; `T` must be the type of `format`.
  template <typename T>
  std::span<std::conditional_t<std::is_const_v<Byte>, const T, T>> samples() const {
    using Sample = std::conditional_t<std::is_const_v<Byte>, const T, T>;
    return {reinterpret_cast<Sample*>(bytes.data()), bytes.size() / sizeof(T)};
  }
};
using InputBuffer = SampleBuffer<const std::byte>;
using OutputBuffer = SampleBuffer<std::byte>;

// When an output buffer is asked for, and when its first frame will be heard.
struct OutputTiming {
  std::chrono::steady_clock::time_point callback;
  std::chrono::steady_clock::time_point playback;  // never earlier than `callback`
};

using InputCallback = std::function<void(const InputBuffer&)>;
// Fills the whole buffer; whatever it leaves untouched is played as it is.
using OutputCallback = std::function<void(const OutputBuffer&, const OutputTiming&)>;
using ErrorCallback = std::function<void(const AudioError&)>;

class AudioStream {
 public:
  virtual ~AudioStream() = default;
  AudioStream() = default;
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;

  virtual std::expected<void, AudioError> start() = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  AudioHost() = default;
  AudioHost(const AudioHost&) = delete;
  AudioHost& operator=(const AudioHost&) = delete;

  // The active devices of one direction, in the server's order.
  virtual std::expected<std::vector<AudioDevice>, AudioError> devices(DeviceDirection direction) = 0;

  // The id of the system's default device of a direction.
  virtual std::expected<std::string, AudioError> default_device_id(DeviceDirection direction) = 0;

  // The system's default device of a direction; none when there is none or the
  // server cannot be asked.
  virtual std::optional<AudioDevice> default_device(DeviceDirection direction) = 0;

  // Whether a device with this id exists and is usable now.
  virtual bool is_active(std::string_view id) = 0;

  virtual std::expected<DeviceConfig, AudioError> default_config(const AudioDevice& device) = 0;

  virtual std::expected<std::unique_ptr<AudioStream>, AudioError> build_input_stream(
      const AudioDevice& device, const StreamConfig& config, SampleFormat format, InputCallback on_data,
      ErrorCallback on_error) = 0;

  virtual std::expected<std::unique_ptr<AudioStream>, AudioError> build_output_stream(
      const AudioDevice& device, const StreamConfig& config, SampleFormat format, OutputCallback on_data,
      ErrorCallback on_error) = 0;
};

}  // namespace tonwick
