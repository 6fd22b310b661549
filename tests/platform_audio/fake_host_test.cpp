/*
 * Pins down the behaviour of the fake audio host that other tests build on. Each test opens
 * streams on the host as a program would, then takes the role of the hardware through the handle
 * from wait_for_stream: it pushes input, pulls output or injects errors. Callbacks have run by the
 * time the handle's call returns, so results are checked directly without waiting. The order of
 * build, start and destruction matters, since a stream takes and gives data only between the last
 * two.
 */
#include "platform/audio/fake_host.h"

#include <gtest/gtest.h>

#include <memory>

namespace tonwick {
namespace {

using Call = FakeAudioHost::Call;
using namespace std::chrono_literals;

// The fixture registers these devices, and the tests compare whole devices and configurations
// against them.
const AudioDevice kMic{"mic", "Mic", DeviceDirection::input};
const AudioDevice kFakeSpeakers{"speakers", "Speakers", DeviceDirection::output};
const DeviceConfig kMono16{{1, 48000}, SampleFormat::i16};

class FakeHostTest : public ::testing::Test {
 protected:
  FakeHostTest() {
    host.add_device(kMic, kMono16);
    host.add_device(kFakeSpeakers, {{2, 44100}, SampleFormat::u8});
    host.set_default(DeviceDirection::input, kMic.id);
    host.set_default(DeviceDirection::output, kFakeSpeakers.id);
  }

  // Builds an input stream on the mic without starting it. The callbacks keep references to heard
  // and failure, so both must outlive the stream. A failed build is recorded as a test failure and
  // yields null.
  std::unique_ptr<AudioStream> build_input(std::vector<std::int16_t>& heard, std::optional<AudioError>& failure) {
    auto stream = host.build_input_stream(
        kMic, kMono16.stream, kMono16.format,
        [&heard](const InputBuffer& buffer) {
          const auto samples = buffer.samples<std::int16_t>();
          heard.insert(heard.end(), samples.begin(), samples.end());
        },
        [&failure](const AudioError& error) { failure = error; });
    EXPECT_TRUE(stream.has_value());
    return stream ? std::move(*stream) : nullptr;
  }

  FakeAudioHost host;
};

TEST_F(FakeHostTest, StreamRunsOnlyBetweenStartAndDestruction) {
  std::vector<std::int16_t> heard;
  std::optional<AudioError> failure;
  auto stream = build_input(heard, failure);
  auto handle = host.wait_for_stream(0, 1s);
  ASSERT_TRUE(handle.has_value());
  EXPECT_EQ(handle->device(), kMic);
  EXPECT_EQ(handle->format(), SampleFormat::i16);

  const std::vector<std::int16_t> buffer{1, -2, 3};
  // The handle exists as soon as the stream is built, but input is refused until start.
  EXPECT_FALSE(handle->push_input(std::span(buffer))) << "ran before start";
  ASSERT_TRUE(stream->start().has_value());
  EXPECT_TRUE(handle->wait_started(1s));
  EXPECT_TRUE(handle->push_input(std::span(buffer)));
  // The stream was opened for 16-bit samples, so a float buffer is refused and never reaches
  // heard.
  EXPECT_FALSE(handle->push_input(std::span<const float>({0.5f}))) << "wrong sample type";
  EXPECT_EQ(heard, buffer);

  // Destroying the stream leaves the handle usable: it reports closed and refuses both data and
  // errors, and neither callback runs again.
  stream.reset();
  EXPECT_TRUE(handle->closed());
  EXPECT_FALSE(handle->push_input(std::span(buffer)));
  EXPECT_FALSE(handle->fail({AudioErrorKind::other, "late"}));
  EXPECT_EQ(heard, buffer);
  EXPECT_FALSE(failure.has_value());
}

TEST_F(FakeHostTest, OutputIsPulledInTheStreamsFormatWithItsTiming) {
  OutputTiming told;
  auto stream = host.build_output_stream(
      kFakeSpeakers, {2, 44100}, SampleFormat::u8,
      [&](const OutputBuffer& buffer, const OutputTiming& timing) {
        told = timing;
        std::ranges::fill(buffer.samples<std::uint8_t>(), std::uint8_t{128});
      },
      nullptr);
  ASSERT_TRUE(stream.has_value());
  ASSERT_TRUE((*stream)->start().has_value());
  // Three frames of two channels make the six samples expected below. The 20 ms is the gap the
  // callback sees between its own time and playback.
  auto samples = host.wait_for_stream(0, 1s)->pull_output<std::uint8_t>(3, 20ms);
  ASSERT_TRUE(samples.has_value());
  EXPECT_EQ(*samples, std::vector<std::uint8_t>(6, 128));
  EXPECT_EQ(told.playback - told.callback, 20ms);
}

TEST_F(FakeHostTest, RemovedDeviceFailsRunningStreamsOnceAndIsGoneEverywhere) {
  std::vector<std::int16_t> heard;
  std::optional<AudioError> failure;
  auto running = build_input(heard, failure);
  ASSERT_TRUE(running->start().has_value());
  std::optional<AudioError> unstarted_failure;
  // Never started, to show that removing the device also reaches streams that were only built.
  auto unstarted = build_input(heard, unstarted_failure);

  host.remove_device(kMic.id);
  ASSERT_TRUE(failure.has_value());
  EXPECT_EQ(failure->kind, AudioErrorKind::device_not_available);
  ASSERT_TRUE(unstarted_failure.has_value());
  // The stream object survives the removal, but it can no longer be started.
  EXPECT_EQ(unstarted->start().error().kind, AudioErrorKind::device_not_available);
  // The removal already failed this stream, and a stream fails only once. Index 0 still finds it.
  EXPECT_FALSE(host.wait_for_stream(0, 1s)->fail({AudioErrorKind::other, "twice"}));

  EXPECT_TRUE(host.devices(DeviceDirection::input)->empty());
  EXPECT_FALSE(host.default_device(DeviceDirection::input).has_value());
  EXPECT_FALSE(host.default_device_id(DeviceDirection::input).has_value());
  EXPECT_FALSE(host.is_active(kMic.id));
  EXPECT_EQ(host.default_config(kMic).error().kind, AudioErrorKind::device_not_available);
  EXPECT_EQ(host.build_input_stream(kMic, kMono16.stream, kMono16.format, nullptr, nullptr).error().kind,
            AudioErrorKind::device_not_available);
}

TEST_F(FakeHostTest, InjectedFailuresLastForTheirCount) {
  const AudioError refused{AudioErrorKind::access_denied, "Access denied"};
  // Two calls are to fail. The third below succeeds, and the count of 3 shows that failed calls
  // are counted too.
  host.fail(Call::default_config, refused, 2);
  // Without a count the failure lasts for one call, so the second start of the same stream
  // succeeds.
  host.fail(Call::start, refused);
  EXPECT_EQ(host.default_config(kMic).error().kind, AudioErrorKind::access_denied);
  EXPECT_EQ(host.default_config(kMic).error().message, "Access denied");
  EXPECT_EQ(host.default_config(kMic), kMono16);
  EXPECT_EQ(host.call_count(Call::default_config), 3u);

  std::vector<std::int16_t> heard;
  std::optional<AudioError> failure;
  auto stream = build_input(heard, failure);
  EXPECT_EQ(stream->start().error().kind, AudioErrorKind::access_denied);
  EXPECT_TRUE(stream->start().has_value());
}

}  // namespace
}  // namespace tonwick
