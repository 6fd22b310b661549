#pragma once

// The device test buttons: listen to an input for 2 s and report its loudest
// sample, or play a short two-note chime on an output. One test at a time in
// the whole process; a second one is refused, not queued.

#include "platform/audio/audio_host.h"
#include "util/clock.h"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

struct DeviceTestResult {
  enum class Kind { input, output };
  Kind kind = Kind::output;
  std::uint8_t peak = 0;  // input only: percent of full scale

  bool operator==(const DeviceTestResult&) const = default;
};

// {"kind":"input","peak":N} or {"kind":"output"}.
std::string serialize_device_test_result(const DeviceTestResult& result);

// `device_id` "" tests the system default of `direction`. Blocks for up to about
// 2 s, as `clock` counts them.
std::expected<DeviceTestResult, std::string> run_device_test(AudioHost& host, DeviceDirection direction,
                                                             std::string_view device_id,
                                                             const MonotonicClock& clock = system_monotonic_clock());

// 0.5 s at 48000 Hz: 523.25 Hz then 659.25 Hz, each faded in and out over 1/60 s, peak 0.07.
std::vector<float> monitor_test_chime();

// Plays the chime on `device` and waits until it has been heard, for at most 2 s of `clock`.
std::expected<void, std::string> play_monitor_test_tone(AudioHost& host, const AudioDevice& device,
                                                        const MonotonicClock& clock = system_monotonic_clock());

// round(peak x 100), half away from zero, as a percentage.
std::uint8_t peak_percent(float peak);

}  // namespace tonwick
