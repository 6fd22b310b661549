#pragma once

// Test support for the real sound server started by scripts/pulse-daemon.

#include "platform/audio/audio_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

namespace tonwick {

inline void PrintTo(const AudioDevice& device, std::ostream* out) {
  *out << '{' << device.id << ", \"" << device.name << "\", "
       << (device.direction == DeviceDirection::input ? "input" : "output") << '}';
}

}  // namespace tonwick

namespace tonwick::testing_support {

// The sinks that scripts/pulse-daemon loads.
inline const AudioDevice kSpeakers{"tonwick_test_speakers", "Test Speakers", DeviceDirection::output};
inline const AudioDevice kHeadphones{"tonwick_test_headphones", "Test Headphones", DeviceDirection::output};

AudioDevice monitor_of(const AudioDevice& sink);

constexpr auto kPatience = std::chrono::seconds(10);

// Runs pactl with `arguments`; its standard output without the final line break, or the failure.
std::expected<std::string, std::string> pactl(const std::string& arguments);

// Tests against the test daemon. They skip when it cannot be reached (or is
// another server without the test sinks), and fail instead when
// TONWICK_REQUIRE_SOUND_SERVER is set, as scripts/test does.
class SoundServerTest : public ::testing::Test {
 protected:
  void SetUp() override;

  std::unique_ptr<AudioHost> host;
};

// A null sink loaded for one test and unloaded at its end (unless the test unloaded it).
class TemporarySink {
 public:
  explicit TemporarySink(const std::string& description);
  ~TemporarySink();
  TemporarySink(const TemporarySink&) = delete;
  TemporarySink& operator=(const TemporarySink&) = delete;

  const AudioDevice& device() const { return device_; }
  bool loaded() const { return !module_.empty(); }
  void unload();

 private:
  AudioDevice device_;
  std::string module_;
};

// The server's default device of a direction as pactl sets it, restored at the end of the test.
class DefaultDevice {
 public:
  DefaultDevice(AudioHost& host, DeviceDirection direction);
  ~DefaultDevice();
  DefaultDevice(const DefaultDevice&) = delete;
  DefaultDevice& operator=(const DefaultDevice&) = delete;

  void set(const std::string& id) const;

 private:
  DeviceDirection direction_;
  std::string previous_;
};

// Channel 0 of an input stream's 16-bit buffers, gathered from its callbacks.
class Recording {
 public:
  void add(const InputBuffer& buffer, std::uint16_t channels);

  // The first `count` samples from the first loud one on, once they have come.
  std::optional<std::vector<float>> wait_for_sound(std::size_t count);
  // Waits until more than `count` samples have come; false after kPatience.
  bool wait_for_length(std::size_t count);
  // Waits until `done` holds for the samples so far; false after kPatience.
  bool wait_until(const std::function<bool(std::span<const float>)>& done);
  std::vector<float> samples();

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<float> left_;
};

// Starts a stereo 48 kHz 16-bit input stream on `device` that feeds `recording`.
std::expected<std::unique_ptr<AudioStream>, AudioError> record_into(AudioHost& host, const AudioDevice& device,
                                                                    Recording& recording);

// Starts a stereo 48 kHz 16-bit output stream on `device` that plays a sine
// of `hertz` at `amplitude` until it is destroyed.
std::expected<std::unique_ptr<AudioStream>, AudioError> play_tone(AudioHost& host, const AudioDevice& device,
                                                                  double hertz, double amplitude);

// A steady tone as an input hears it. A loaded machine may let an output run
// dry for a moment, so the period is the typical (median) distance between
// upward zero crossings rather than their mean.
struct ToneReading {
  double period = 0;        // in samples
  std::size_t periods = 0;  // zero crossings that were measured
  float peak = 0;
};
ToneReading read_tone(std::span<const float> samples);

// Something a callback reports, waited for by the test.
template <typename T>
class Mailbox {
 public:
  void put(T value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
    changed_.notify_all();
  }

  std::optional<T> wait(std::chrono::milliseconds timeout = kPatience) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return value_.has_value(); });
    return value_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::optional<T> value_;
};

}  // namespace tonwick::testing_support
