#pragma once

// Test support for the real sound server started by scripts/pulse-daemon.

#include "platform/audio/audio_host.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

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
