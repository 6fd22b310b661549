/*
 * Runs one device test on the calling thread and blocks until it has an answer. run_device_test
 * takes the process-wide lock, then either listens to an input or resolves an output and plays the
 * chime there. Listening drains the ring that the input stream fills and keeps the loudest
 * absolute sample; playing polls the state shared with the output stream until the clip has
 * finished. Failures come back as error text.
 */
#include "mic_monitor/device_test.h"

#include "audio/device_error.h"
#include "audio/playback_output.h"
#include "mic_monitor/devices/audio_endpoints.h"
#include "mic_monitor/samples/monitor_input.h"
#include "util/json_writer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

constexpr auto kListenFor = 2s;
constexpr auto kListenPoll = 10ms;
// 2 s for a 0.5 s clip leaves about 1.5 s for the device to start playing.
constexpr auto kChimeWithin = 2s;
constexpr auto kChimePoll = 15ms;
constexpr std::uint32_t kChimeRate = 48000;

// Held for the whole of a test. run_device_test only tries it, and answers monitor_unavailable
// when it is taken.
std::mutex test_lock;

std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

std::expected<DeviceTestResult, std::string> listen(AudioHost& host, std::string_view device_id,
                                                    const MonotonicClock& clock) {
  auto listening = std::make_shared<std::atomic<bool>>(true);
  // The ring is sized to a tenth of the rate, at least 4: 4800 at 48000 Hz. Emptying it about
  // every 10 ms leaves room for a pass that comes late.
  auto input = open_monitor_input(host, device_id, listening, [](std::uint32_t rate) {
    return std::expected<std::size_t, std::string>(std::max<std::size_t>(rate / 10, 4));
  });
  if (!input) return std::unexpected(input.error());
  if (auto started = input->stream->start(); !started) {
    return std::unexpected(device_error_text("mic_monitor_input_start_failed", started.error()));
  }
  auto& ring = input->ring;
  auto& errors = input->errors;
  const auto start = clock.now();
  float peak = 0.0f;
  bool heard = false;
  // The ring is emptied once more after the window has closed, so that what
  // arrived before its end counts even when the last pass came late.
  for (;;) {
    const bool closed = clock.now() - start >= kListenFor;
    if (auto error = errors->take()) return std::unexpected(std::move(*error));
    while (auto sample = ring->pop()) {
      peak = std::max(peak, std::abs(*sample));
      heard = true;
    }
    if (closed) break;
    std::this_thread::sleep_for(kListenPoll);
  }
  input->stream.reset();
  // Asked again once the stream is gone, so that an error reported after the loop's last check
  // still fails the test.
  if (auto error = errors->take()) return std::unexpected(std::move(*error));
  // No sample at all counts as a failed start; a stream of zeros was heard and gives peak 0.
  if (!heard) return failure("mic_monitor_input_start_failed");
  return DeviceTestResult{DeviceTestResult::Kind::input, peak_percent(peak)};
}

}  // namespace

// Clamped before the cast, since converting a float outside the range of uint8_t is undefined. A
// peak of 0.125 gives 12.5 and so 13, and 3.0 stops at 255.
std::uint8_t peak_percent(float peak) {
  return static_cast<std::uint8_t>(std::clamp(std::round(peak * 100.0f), 0.0f, 255.0f));
}

std::string serialize_device_test_result(const DeviceTestResult& result) {
  std::string out;
  JsonWriter writer(out, JsonLayout::compact);
  writer.begin_object();
  writer.key("kind");
  writer.string(result.kind == DeviceTestResult::Kind::input ? "input" : "output");
  if (result.kind == DeviceTestResult::Kind::input) {
    writer.key("peak");
    writer.unsigned_integer(result.peak);
  }
  writer.end_object();
  return out;
}

std::vector<float> monitor_test_chime() {
  constexpr float kTwoPi = 6.2831855f;
  std::vector<float> chime(kChimeRate / 2);
  for (std::size_t n = 0; n < chime.size(); ++n) {
    const float t = static_cast<float>(n) / static_cast<float>(kChimeRate);
    const float frequency = t < 0.25f ? 523.25f : 659.25f;
    // The smallest of two ramps and a ceiling of 1: one ramp is zero at the join at 0.25 s, the
    // other at both ends. At t = 0.005 the result is 0.005 x 60 = 0.3. The frequency thus changes
    // at silence, which avoids a click.
    const float envelope = std::min({std::abs(t - 0.25f) * 60.0f, std::min(t, 0.5f - t) * 60.0f, 1.0f});
    chime[n] = std::sin(kTwoPi * frequency * t) * 0.07f * envelope;
  }
  return chime;
}

std::expected<void, std::string> play_monitor_test_tone(AudioHost& host, const AudioDevice& device,
                                                        const MonotonicClock& clock) {
  auto clip = std::make_shared<const PlaybackClip>(PlaybackClip{monitor_test_chime(), kChimeRate});
  auto shared = std::make_shared<PlaybackShared>();
  auto output = start_output_stream(host, device, std::move(clip), shared, false);
  if (!output) return std::unexpected(output.error());
  output->flags->live.store(true, std::memory_order_release);
  const auto start = clock.now();
  for (;;) {
    if (clock.now() - start >= kChimeWithin) return failure("mic_monitor_output_start_failed");
    if (output->flags->failed.load()) return failure("mic_monitor_output_interrupted");
    // The end instant is on the device layer's clock.
    if (shared->finished_at(PlaybackShared::Clock::now())) return {};
    std::this_thread::sleep_for(kChimePoll);
  }
}

std::expected<DeviceTestResult, std::string> run_device_test(AudioHost& host, DeviceDirection direction,
                                                             std::string_view device_id, const MonotonicClock& clock) {
  std::unique_lock lock(test_lock, std::try_to_lock);
  if (!lock.owns_lock()) return failure("monitor_unavailable");
  if (direction == DeviceDirection::input) return listen(host, device_id, clock);
  auto resolved = resolve_monitor_device(host, device_id, direction);
  if (!resolved) return std::unexpected(resolved.error());
  if (auto played = play_monitor_test_tone(host, resolved->device, clock); !played) return std::unexpected(played.error());
  return DeviceTestResult{DeviceTestResult::Kind::output, 0};
}

}  // namespace tonwick
