#pragma once

#include "platform/audio/audio_host.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

namespace fake_audio {
struct StreamState;

template <typename T>
constexpr std::optional<SampleFormat> format_of() {
  for (const SampleFormat format : {SampleFormat::i8, SampleFormat::i16, SampleFormat::i32, SampleFormat::i64,
                                    SampleFormat::u8, SampleFormat::u16, SampleFormat::u32, SampleFormat::u64,
                                    SampleFormat::f32, SampleFormat::f64}) {
    if (visit_sample_type(format, []<typename U>(std::type_identity<U>) { return std::is_same_v<T, U>; })) {
      return format;
    }
  }
  return std::nullopt;
}
}  // namespace fake_audio

// A test's handle on a stream that the code under test built on a FakeAudioHost.
// The test plays the sound server: it drives the stream buffer by buffer, and
// each call runs the stream's callback on the calling thread. A call on a
// stream that is not running (not started, failed or destroyed) runs nothing.
// Destroying the stream waits for a callback that a test is running.
class FakeStream {
 public:
  explicit FakeStream(std::shared_ptr<fake_audio::StreamState> state) : state_(std::move(state)) {}

  const AudioDevice& device() const;
  DeviceDirection direction() const { return device().direction; }
  StreamConfig config() const;
  SampleFormat format() const;
  bool started() const;
  bool closed() const;  // the code under test destroyed it

  bool wait_started(std::chrono::milliseconds timeout) const;
  bool wait_closed(std::chrono::milliseconds timeout) const;

  // Feeds one buffer of interleaved input samples; false when nothing ran or
  // `T` is not the stream's sample type.
  template <typename T>
  bool push_input(std::span<const T> samples) {
    return push_bytes(fake_audio::format_of<T>(), std::as_bytes(samples));
  }

  // Asks the output callback for `frames` frames; `latency` is the gap between
  // the callback instant and the playback instant it is told.
  template <typename T>
  std::optional<std::vector<T>> pull_output(std::size_t frames, std::chrono::nanoseconds latency = {}) {
    std::vector<T> samples(frames * config().channels);
    if (!pull_bytes(fake_audio::format_of<T>(), std::as_writable_bytes(std::span(samples)), latency)) {
      return std::nullopt;
    }
    return samples;
  }

  // Breaks the stream as the server would: the error callback runs once.
  bool fail(const AudioError& error);

 private:
  bool push_bytes(std::optional<SampleFormat> format, std::span<const std::byte> bytes);
  bool pull_bytes(std::optional<SampleFormat> format, std::span<std::byte> bytes, std::chrono::nanoseconds latency);

  std::shared_ptr<fake_audio::StreamState> state_;
};

// A scripted device layer for tests: devices, defaults and failures are set by
// the test, and streams are driven through FakeStream handles.
class FakeAudioHost final : public AudioHost {
 public:
  enum class Call { devices, default_device_id, default_device, is_active, default_config, build_input, build_output, start };

  FakeAudioHost() = default;
  ~FakeAudioHost() override;

  // Devices are listed in the order they were added.
  void add_device(const AudioDevice& device, const DeviceConfig& config);
  // The device goes away; every running stream on it fails with device_not_available.
  void remove_device(std::string_view id);
  // "" leaves the direction without a default device.
  void set_default(DeviceDirection direction, std::string id);
  // The next `times` calls of `call` fail with `error` (default_device answers
  // none and is_active false instead).
  void fail(Call call, AudioError error, std::size_t times = 1);
  // Runs at the start of every call, without the fake's lock, so that it may
  // change the fake between two calls of the code under test.
  void on_call(std::function<void(Call)> hook);

  std::size_t call_count(Call call) const;

  // The stream built as number `index` (0 = the first), waiting for it to be built.
  std::optional<FakeStream> wait_for_stream(std::size_t index, std::chrono::milliseconds timeout) const;
  std::size_t stream_count() const;

  std::expected<std::vector<AudioDevice>, AudioError> devices(DeviceDirection direction) override;
  std::expected<std::string, AudioError> default_device_id(DeviceDirection direction) override;
  std::optional<AudioDevice> default_device(DeviceDirection direction) override;
  bool is_active(std::string_view id) override;
  std::expected<DeviceConfig, AudioError> default_config(const AudioDevice& device) override;
  std::expected<std::unique_ptr<AudioStream>, AudioError> build_input_stream(const AudioDevice& device,
                                                                            const StreamConfig& config,
                                                                            SampleFormat format,
                                                                            InputCallback on_data,
                                                                            ErrorCallback on_error) override;
  std::expected<std::unique_ptr<AudioStream>, AudioError> build_output_stream(const AudioDevice& device,
                                                                             const StreamConfig& config,
                                                                             SampleFormat format,
                                                                             OutputCallback on_data,
                                                                             ErrorCallback on_error) override;

  // Used by the fake's streams.
  std::optional<AudioError> begin_call(Call call);

 private:
  struct Entry {
    AudioDevice device;
    DeviceConfig config;
  };
  struct Failure {
    Call call;
    AudioError error;
    std::size_t remaining;
  };

  std::optional<AudioError> take_failure(Call call);  // lock held
  const Entry* find(std::string_view id) const;       // lock held
  std::expected<std::unique_ptr<AudioStream>, AudioError> build(Call call, const AudioDevice& device,
                                                                const StreamConfig& config, SampleFormat format,
                                                                InputCallback on_input, OutputCallback on_output,
                                                                ErrorCallback on_error);

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Entry> devices_;
  std::string default_input_;
  std::string default_output_;
  std::vector<Failure> failures_;
  std::function<void(Call)> hook_;
  std::vector<std::size_t> call_counts_ = std::vector<std::size_t>(8, 0);
  std::vector<std::shared_ptr<fake_audio::StreamState>> streams_;
};

}  // namespace tonwick
