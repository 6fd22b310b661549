/*
 * Runs the PulseAudio host against a real sound server with known test sinks. Sound is checked by
 * a loop inside the server: what is played to a sink is recorded again from that sink's monitor
 * source. Stream callbacks run outside the test's own flow, so they report through mailboxes,
 * atomics or a recording that the test waits on. Whatever a callback refers to is declared before
 * its stream and so destroyed after it, except in the last test, which frees the state by hand
 * once the stream is gone.
 */
#include "mic_monitor/devices/audio_endpoints.h"
#include "platform/audio/pulse_host.h"
#include "test_support/sound_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <numbers>

namespace tonwick {
namespace {

using namespace testing_support;
using ::testing::Contains;
using ::testing::Not;

// Gives null for a success, otherwise a pointer into the result itself, so it is valid only as
// long as the result.
const AudioError* error_of(const auto& result) { return result ? nullptr : &result.error(); }

class PulseHostTest : public SoundServerTest {};

TEST_F(PulseHostTest, ListsSinksAndMonitorSourcesWithTheirDescriptions) {
  auto outputs = host->devices(DeviceDirection::output);
  ASSERT_TRUE(outputs.has_value()) << outputs.error().message;
  EXPECT_THAT(*outputs, Contains(kSpeakers));
  EXPECT_THAT(*outputs, Contains(kHeadphones));

  auto inputs = host->devices(DeviceDirection::input);
  ASSERT_TRUE(inputs.has_value()) << inputs.error().message;
  EXPECT_THAT(*inputs, Contains(monitor_of(kSpeakers)));
  EXPECT_THAT(*inputs, Contains(monitor_of(kHeadphones)));

  // Takes the same devices through the listing and its JSON form, to check that ids and
  // descriptions arrive there unchanged.
  auto lists = list_monitor_devices(*host);
  ASSERT_TRUE(lists.has_value()) << lists.error();
  const std::string json = serialize_device_lists(*lists);
  EXPECT_THAT(json, ::testing::HasSubstr(R"({"id":"tonwick_test_headphones","name":"Test Headphones"})"));
  EXPECT_THAT(json, ::testing::HasSubstr(
                        R"({"id":"tonwick_test_headphones.monitor","name":"Monitor of Test Headphones"})"));
}

TEST_F(PulseHostTest, DevicesOfferTheServersFormat) {
  // The sink and its monitor source are both expected to offer two channels of 16-bit samples at
  // 48000 Hz.
  for (const AudioDevice& device : {kHeadphones, monitor_of(kHeadphones)}) {
    SCOPED_TRACE(device.id);
    auto config = host->default_config(device);
    ASSERT_TRUE(config.has_value()) << config.error().message;
    EXPECT_EQ(config->stream.channels, 2);
    EXPECT_EQ(config->stream.sample_rate, 48000u);
    EXPECT_EQ(config->format, SampleFormat::i16);
    EXPECT_TRUE(host->is_active(device.id));
  }
  EXPECT_FALSE(host->is_active("tonwick_no_such_device"));
}

TEST_F(PulseHostTest, DefaultDeviceFollowsTheServer) {
  // Each direction is switched from the headphones to the speakers, so an answer remembered from
  // the first switch would fail on the second.
  for (const AudioDevice& device : {kHeadphones, monitor_of(kHeadphones), kSpeakers, monitor_of(kSpeakers)}) {
    SCOPED_TRACE(device.id);
    DefaultDevice server_default(*host, device.direction);
    server_default.set(device.id);
    EXPECT_EQ(host->default_device_id(device.direction), device.id);
    EXPECT_EQ(host->default_device(device.direction), device);
    // An empty id stands for the default device, so it must resolve to the one just set.
    auto resolved = resolve_monitor_device(*host, "", device.direction);
    ASSERT_TRUE(resolved.has_value()) << resolved.error();
    EXPECT_EQ(resolved->device, device);
  }
}

TEST_F(PulseHostTest, BuildRefusesWhatTheServerCannotDo) {
  const AudioDevice missing{"tonwick_no_such_sink", "Nothing", DeviceDirection::output};
  const StreamConfig stereo{2, 48000};
  const auto play = [](const OutputBuffer&, const OutputTiming&) {};
  struct Case {
    const char* what;
    std::expected<std::unique_ptr<AudioStream>, AudioError> result;
    AudioErrorKind kind;
  };
  // All builds run here, while the array is filled. The loop below only looks at their results.
  Case cases[] = {
      {"unknown device", host->build_output_stream(missing, stereo, SampleFormat::i16, play, nullptr),
       AudioErrorKind::device_not_available},
      {"no channels", host->build_output_stream(kHeadphones, {0, 48000}, SampleFormat::i16, play, nullptr),
       AudioErrorKind::config_not_supported},
      {"no rate", host->build_output_stream(kHeadphones, {2, 0}, SampleFormat::i16, play, nullptr),
       AudioErrorKind::config_not_supported},
      {"64-bit samples", host->build_output_stream(kHeadphones, stereo, SampleFormat::i64, play, nullptr),
       AudioErrorKind::config_not_supported},
      {"input on a sink",
       host->build_input_stream(kHeadphones, stereo, SampleFormat::i16, [](const InputBuffer&) {}, nullptr),
       AudioErrorKind::config_not_supported},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This must stop the test on an unexpected success, because error() may not be called on a
    // result that holds a value.
    ASSERT_NE(error_of(c.result), nullptr);
    EXPECT_EQ(c.result.error().kind, c.kind) << c.result.error().message;
  }
  EXPECT_EQ(host->default_config(missing).error().kind, AudioErrorKind::device_not_available);
}

TEST_F(PulseHostTest, ToneWrittenToASinkComesBackThroughItsMonitor) {
  constexpr double kFrequency = 1000;
  constexpr double kAmplitude = 0.5;
  const StreamConfig config{2, 48000};

  Recording recording;
  // Stays empty in a good run, and is polled at the end.
  Mailbox<AudioError> input_error;
  auto input = host->build_input_stream(
      monitor_of(kHeadphones), config, SampleFormat::i16,
      [&](const InputBuffer& buffer) { recording.add(buffer, config.channels); },
      [&](const AudioError& error) { input_error.put(error); });
  ASSERT_TRUE(input.has_value()) << input.error().message;

  // Atomic because the output callback writes it while the test runs elsewhere.
  std::atomic<bool> timing_ok = true;
  std::uint64_t frame = 0;  // touched by the output callback only
  auto output = host->build_output_stream(
      kHeadphones, config, SampleFormat::i16,
      [&](const OutputBuffer& buffer, const OutputTiming& timing) {
        // Playback may not lie before the callback that supplies it, nor more than a second after
        // it.
        if (timing.playback < timing.callback || timing.playback - timing.callback > std::chrono::seconds(1)) {
          timing_ok = false;
        }
        const auto samples = buffer.samples<std::int16_t>();
        // Writes whole frames only. The frame count carries on from one buffer to the next, so the
        // sine has no jump at buffer borders that would disturb the measured period.
        for (std::size_t i = 0; i + config.channels <= samples.size(); i += config.channels, ++frame) {
          const double t = static_cast<double>(frame) / config.sample_rate;
          // The peak is 0.5 * 32767, cut to 16383. One period is 48000 / 1000 = 48 frames, so
          // frame 12 is the first crest.
          const auto value = static_cast<std::int16_t>(kAmplitude * 32767 * std::sin(2 * std::numbers::pi * kFrequency * t));
          std::fill_n(samples.begin() + static_cast<std::ptrdiff_t>(i), config.channels, value);
        }
      },
      nullptr);
  ASSERT_TRUE(output.has_value()) << output.error().message;
  // Recording starts before playback, so the input is already open when the tone begins.
  ASSERT_TRUE((*input)->start().has_value());
  ASSERT_TRUE((*output)->start().has_value());

  const auto heard = recording.wait_for_sound(12'000);  // 0.25 s
  ASSERT_TRUE(heard.has_value()) << "the tone did not come back through the monitor";
  const ToneReading tone = read_tone(*heard);
  // A quarter of a second of 1000 Hz holds about 250 periods, so more than 100 leaves room for an
  // imperfect start.
  ASSERT_GT(tone.periods, 100u);
  EXPECT_NEAR(tone.period, config.sample_rate / kFrequency, 1);
  EXPECT_NEAR(tone.peak, kAmplitude, 0.01);
  EXPECT_TRUE(timing_ok);
  // A zero timeout only looks whether an error has come in, without waiting for one.
  EXPECT_FALSE(input_error.wait(std::chrono::milliseconds(0)).has_value());
}

TEST_F(PulseHostTest, RemovedDeviceFailsItsStreamsAsNotAvailable) {
  // Uses a sink of its own, since the shared ones must stay loaded for the other tests.
  TemporarySink sink("Unplugged");
  ASSERT_TRUE(sink.loaded());
  const AudioDevice monitor = monitor_of(sink.device());
  const StreamConfig config{2, 48000};
  // Declared before the streams, because their callbacks write to these until the streams are
  // destroyed.
  Mailbox<bool> played, recorded;
  Mailbox<AudioError> output_error, input_error;
  auto output = host->build_output_stream(
      sink.device(), config, SampleFormat::f32,
      [&](const OutputBuffer& buffer, const OutputTiming&) {
        std::ranges::fill(buffer.samples<float>(), 0.25f);
        played.put(true);
      },
      [&](const AudioError& error) { output_error.put(error); });
  auto input = host->build_input_stream(
      monitor, config, SampleFormat::f32, [&](const InputBuffer&) { recorded.put(true); },
      [&](const AudioError& error) { input_error.put(error); });
  ASSERT_TRUE(output.has_value()) << output.error().message;
  ASSERT_TRUE(input.has_value()) << input.error().message;
  ASSERT_TRUE((*output)->start().has_value());
  ASSERT_TRUE((*input)->start().has_value());
  // Both streams must have exchanged data first, so that the unload hits running streams and not
  // ones still being set up.
  ASSERT_TRUE(played.wait());
  ASSERT_TRUE(recorded.wait());

  sink.unload();
  // Playing and recording must each report the loss through their own error callback. The order of
  // arrival does not matter, as a mailbox keeps its value.
  for (auto* mailbox : {&output_error, &input_error}) {
    const auto error = mailbox->wait();
    ASSERT_TRUE(error.has_value()) << "no error callback after the device went away";
    EXPECT_EQ(error->kind, AudioErrorKind::device_not_available) << error->message;
  }
  EXPECT_FALSE(host->is_active(sink.device().id));
  EXPECT_FALSE(host->is_active(monitor.id));
  // A new stream on the vanished sink must be refused with the same kind of error that the running
  // ones received.
  auto again = host->build_output_stream(sink.device(), config, SampleFormat::f32,
                                         [](const OutputBuffer&, const OutputTiming&) {}, nullptr);
  ASSERT_NE(error_of(again), nullptr);
  EXPECT_EQ(again.error().kind, AudioErrorKind::device_not_available);
}

// Every callback touches state that is freed right after the stream is
// destroyed; the sanitizer build reports any callback that comes later.
TEST_F(PulseHostTest, NoCallbackRunsAfterTheStreamIsDestroyed) {
  // A late callback depends on timing, so one round could miss it.
  for (int round = 0; round < 10; ++round) {
    // Lives on the heap so that it can be freed right after the stream, which makes a late access
    // detectable.
    auto calls = std::make_unique<std::atomic<int>>(0);
    auto* counter = calls.get();
    Mailbox<bool> called;
    auto stream = host->build_output_stream(
        kSpeakers, {2, 48000}, SampleFormat::f32,
        [counter, &called](const OutputBuffer& buffer, const OutputTiming&) {
          std::ranges::fill(buffer.samples<float>(), 0.0f);
          // Only the first call reports, which is enough to know that the callback is active when
          // the stream is destroyed.
          if (++*counter == 1) called.put(true);
        },
        nullptr);
    ASSERT_TRUE(stream.has_value()) << stream.error().message;
    ASSERT_TRUE((*stream)->start().has_value());
    ASSERT_TRUE(called.wait());
    // The arrow reaches the unique_ptr inside the result, so this destroys the stream itself.
    stream->reset();
    // Read before the counter is freed on the next line.
    const int after_destruction = calls->load();
    calls.reset();
    EXPECT_GE(after_destruction, 1);
  }
}

}  // namespace
}  // namespace tonwick
