/*
 * Drives a running PulseAudio server for tests that need real devices. The pactl helper loads
 * sinks and changes defaults, while streams built on an AudioHost carry the sound: a tone from
 * play_tone into a sink can be picked up by record_into from that sink's monitor_of. The input
 * callback fills a Recording under its mutex, the test thread waits on its condition variable, and
 * read_tone then measures what came in. TemporarySink and DefaultDevice undo their changes to the
 * server in their destructors.
 */
#include "test_support/sound_server.h"

#include "platform/audio/pulse_host.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <numbers>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace tonwick::testing_support {

// PulseAudio gives each sink a source that hears what the sink plays, and names it after the sink.
// For kSpeakers this is "tonwick_test_speakers.monitor", "Monitor of Test Speakers", as an input.
AudioDevice monitor_of(const AudioDevice& sink) {
  return {sink.id + ".monitor", "Monitor of " + sink.name, DeviceDirection::input};
}

std::expected<std::string, std::string> pactl(const std::string& arguments) {
  // Error output is merged in, so that a failed call's message carries pactl's own words.
  const std::string command = "pactl " + arguments + " 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return std::unexpected("cannot run " + command);
  std::string output;
  std::array<char, 256> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  // popen succeeds as soon as the shell starts, so a missing pactl shows only here, as exit status
  // 127. A process ended by a signal has no exit status and counts as failed too.
  const int status = pclose(pipe);
  // load-module prints the module's index and a line break; "23\n" becomes "23", which
  // unload-module takes as it is.
  if (!output.empty() && output.back() == '\n') output.pop_back();
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::unexpected(command + ": " + output);
  }
  return output;
}

void SoundServerTest::SetUp() {
  host = make_pulse_host();
  auto sinks = host->devices(DeviceDirection::output);
  std::string missing;
  if (!sinks) {
    missing = "no sound server reachable (" + sinks.error().message + ")";
  } else if (std::ranges::find(*sinks, kSpeakers.id, &AudioDevice::id) == sinks->end()) {
    // A server that answers but lacks the speakers sink is someone's own, and its devices are not
    // what the tests expect.
    missing = "the sound server is not the test daemon of scripts/pulse-daemon";
  }
  if (missing.empty()) return;
  // Being set is enough, whatever the value. Both macros return from SetUp, and the test body does
  // not run after either.
  if (std::getenv("TONWICK_REQUIRE_SOUND_SERVER") != nullptr) FAIL() << missing;
  GTEST_SKIP() << missing;
}

TemporarySink::TemporarySink(const std::string& description) {
  static std::atomic<int> counter = 0;
  // The process id keeps test programs running side by side apart, and the counter keeps sinks
  // within one program apart: process 4711 makes "tonwick_test_sink_4711_0", then
  // "tonwick_test_sink_4711_1".
  const std::string id = "tonwick_test_sink_" + std::to_string(getpid()) + "_" + std::to_string(counter++);
  device_ = {id, description, DeviceDirection::output};
  auto module = pactl("load-module module-null-sink rate=48000 sink_name=" + id +
                      " sink_properties=device.description=" + description);
  EXPECT_TRUE(module.has_value()) << module.error();
  // After a failed load module_ stays empty, so loaded() is false and unload() does nothing.
  if (module) module_ = *module;
}

TemporarySink::~TemporarySink() { unload(); }

void TemporarySink::unload() {
  if (module_.empty()) return;
  auto unloaded = pactl("unload-module " + module_);
  EXPECT_TRUE(unloaded.has_value()) << unloaded.error();
  // Cleared even when unloading failed, so the destructor does not try again and report the same
  // failure twice.
  module_.clear();
}

DefaultDevice::DefaultDevice(AudioHost& host, DeviceDirection direction) : direction_(direction) {
  // An empty string stands for no reported default; the destructor then leaves the server as it
  // is.
  previous_ = host.default_device_id(direction).value_or("");
}

DefaultDevice::~DefaultDevice() {
  if (!previous_.empty()) set(previous_);
}

// previous_ keeps the default found at construction, so several calls still end with that one
// restored.
void DefaultDevice::set(const std::string& id) const {
  auto done = pactl((direction_ == DeviceDirection::output ? "set-default-sink " : "set-default-source ") + id);
  ASSERT_TRUE(done.has_value()) << done.error();
}

void Recording::add(const InputBuffer& buffer, std::uint16_t channels) {
  std::lock_guard lock(mutex_);
  const auto samples = buffer.samples<std::int16_t>();
  // Samples are interleaved, so each step skips one frame: of {a, b, c, d} with 2 channels, a and
  // c are kept. An incomplete last frame is dropped. Dividing by 32768 maps -32768 to exactly -1.
  for (std::size_t i = 0; i + channels <= samples.size(); i += channels) left_.push_back(samples[i] / 32768.0f);
  changed_.notify_all();
}

std::optional<std::vector<float>> Recording::wait_for_sound(std::size_t count) {
  std::unique_lock lock(mutex_);
  std::vector<float> found;
  // The copy is made inside the predicate, under the lock, so it matches the check that allowed
  // it. Leading silence does not count: after 3000 quiet samples, a count of 4800 needs 7800 in
  // all. On timeout found stays empty.
  changed_.wait_for(lock, kPatience, [&] {
    const auto loud = std::ranges::find_if(left_, [](float x) { return std::abs(x) > 0.1f; });
    if (left_.end() - loud < static_cast<std::ptrdiff_t>(count)) return false;
    found.assign(loud, loud + static_cast<std::ptrdiff_t>(count));
    return true;
  });
  if (found.empty()) return std::nullopt;
  return found;
}

bool Recording::wait_for_length(std::size_t count) {
  return wait_until([&](std::span<const float> samples) { return samples.size() > count; });
}

// `done` runs with the mutex held, so it must not call back into this Recording, and it must not
// keep the span, since a later add may move the samples.
bool Recording::wait_until(const std::function<bool(std::span<const float>)>& done) {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, kPatience, [&] { return done(left_); });
}

std::vector<float> Recording::samples() {
  std::lock_guard lock(mutex_);
  return left_;
}

namespace {

constexpr StreamConfig kStereo48k{2, 48000};

// Passes a build error through. A stream that was built but does not start is destroyed here, and
// the caller gets only the error.
std::expected<std::unique_ptr<AudioStream>, AudioError> started(
    std::expected<std::unique_ptr<AudioStream>, AudioError> stream) {
  if (!stream) return stream;
  if (auto start = (*stream)->start(); !start) return std::unexpected(start.error());
  return stream;
}

}  // namespace

std::expected<std::unique_ptr<AudioStream>, AudioError> record_into(AudioHost& host, const AudioDevice& device,
                                                                    Recording& recording) {
  // The callback holds a reference, so `recording` has to outlive the returned stream.
  return started(host.build_input_stream(
      device, kStereo48k, SampleFormat::i16,
      [&recording](const InputBuffer& buffer) { recording.add(buffer, kStereo48k.channels); }, nullptr));
}

std::expected<std::unique_ptr<AudioStream>, AudioError> play_tone(AudioHost& host, const AudioDevice& device,
                                                                  double hertz, double amplitude) {
  // Counts frames across buffers, so that the sine goes on where the last buffer ended. Behind a
  // pointer, the count can change in a non-mutable lambda and is shared by its copies.
  auto frame = std::make_shared<std::uint64_t>(0);
  return started(host.build_output_stream(
      device, kStereo48k, SampleFormat::i16,
      [frame, hertz, amplitude](const OutputBuffer& buffer, const OutputTiming&) {
        const auto samples = buffer.samples<std::int16_t>();
        for (std::size_t i = 0; i + kStereo48k.channels <= samples.size(); i += kStereo48k.channels, ++*frame) {
          const double t = static_cast<double>(*frame) / kStereo48k.sample_rate;
          // The amplitude is a share of full scale from 0 to 1: 0.5 peaks at 16383. Above 1 the
          // product would leave the 16-bit range.
          const auto value = static_cast<std::int16_t>(amplitude * 32767 * std::sin(2 * std::numbers::pi * hertz * t));
          std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(i), kStereo48k.channels, value);
        }
      },
      nullptr));
}

ToneReading read_tone(std::span<const float> samples) {
  ToneReading reading;
  std::vector<std::size_t> periods;
  std::size_t last_rise = 0;
  for (std::size_t i = 1; i < samples.size(); ++i) {
    reading.peak = std::max(reading.peak, std::abs(samples[i]));
    if (samples[i - 1] < 0 && samples[i] >= 0) {
      // The first rise only sets the starting point, so n rises give n - 1 periods. Index 0 can
      // mean "none yet" because the loop starts at 1.
      if (last_rise != 0) periods.push_back(i - last_rise);
      last_rise = i;
    }
  }
  reading.periods = periods.size();
  if (periods.empty()) return reading;
  // Distances of 100, 340 and 100 give 100, where the mean would be 180. nth_element places just
  // the middle one, which is all that is read.
  const auto middle = periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2);
  std::ranges::nth_element(periods, middle);
  reading.period = static_cast<double>(*middle);
  return reading;
}

}  // namespace tonwick::testing_support
