/*
 * Runs the playback side of an audio engine against a fake audio host, so that a test acts as the
 * device and decides when frames are consumed. A clip is loaded as a WAV image, a start call opens
 * a fake stream, and pulling frames from that stream moves the playback position, which is read
 * back together with the finished state. The output device has to be registered before a start.
 * What the engine does on its own thread, such as closing, reopening or finishing, is awaited by
 * polling or with a time limit. The typed suite at the end goes through a recording instead, to
 * check the conversion to each device sample format.
 */
#include "engine_fixture.h"
#include "test_support/audio_fixtures.h"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

namespace tonwick {
namespace {

using Call = FakeAudioHost::Call;
using ::testing::ElementsAreArray;
using ::testing::FloatNear;
using ::testing::Pointwise;

// A float WAV image of `samples` at `rate`: the clip plays exactly these values.
std::string clip_image(const std::vector<float>& samples, std::uint32_t rate) {
  // Format tag 3 is IEEE float in a WAV header, so values outside -1 to 1 are stored unscaled too.
  return testing::wav_image({.format_tag = 3, .channels = 1, .rate = rate, .bits = 32},
                            testing::float_samples(samples));
}

// Sample i is i / count, so a pulled value tells where in the clip it came from: in ramp(8000) the
// value 0.5 is sample 4000. Sample 0 is 0.0 and looks like silence, and 1.0 is never reached.
std::vector<float> ramp(std::size_t count) {
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(i) / static_cast<float>(count);
  return samples;
}

// A missing position becomes -1.0, which keeps it apart from a playback that stands at 0.0.
double seconds(std::optional<std::chrono::nanoseconds> position) {
  return position ? std::chrono::duration<double>(*position).count() : -1.0;
}

// Channel 0 of `frames` frames pulled from a float output.
std::vector<float> pull_left(FakeStream& stream, std::size_t frames, std::chrono::nanoseconds latency = {}) {
  const auto samples = stream.pull_output<float>(frames, latency);
  EXPECT_TRUE(samples.has_value()) << "the output does not run";
  std::vector<float> left;
  const std::size_t channels = stream.config().channels;
  // Samples are interleaved, so a step of one frame stays on channel 0. If the pull gave nothing,
  // the loop is skipped and the result is empty, since the expectation above does not end the
  // function.
  for (std::size_t i = 0; samples && i < samples->size(); i += channels) left.push_back((*samples)[i]);
  return left;
}

class PlaybackTest : public EngineTest {
 protected:
  // The device runs at the default rate of load(), so one pulled frame is one clip sample unless a
  // test picks another device or rate.
  PlaybackTest() { use_device(kSpeakers, {{1, 8000}, SampleFormat::f32}); }

  // The assertion only leaves this helper; a test that calls it runs on after a failed load.
  void load(const std::vector<float>& samples, std::uint32_t rate = 8000) {
    auto loaded = engine->load_clip_wav(clip_image(samples, rate));
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
  }

  // Starts playback with `start` and answers the output it opened.
  FakeStream play(AudioBackend::Status (AudioBackend::*start)()) {
    // ASSERT macros need a function returning void, which play() is not. The lambda gives them
    // one.
    auto output = stream_of([&] {
      auto started = (engine.get()->*start)();
      ASSERT_TRUE(started.has_value()) << started.error();
    });
    EXPECT_TRUE(output.has_value());
    return *output;
  }

  // The first non-silent frame of an output that the playback thread has
  // built but may not have started or made live yet (until then it is silent
  // and the position stands still).
  float first_sound(FakeStream& output) {
    // Each poll pulls one frame, and the frame that ends the polling is consumed as well. The clip
    // must not be 0.0 at the expected position, or that frame would be taken for silence and
    // skipped.
    float value = 0;
    EXPECT_TRUE(eventually([&] {
      const auto frame = output.pull_output<float>(1);
      value = frame ? frame->at(0) : 0.0f;
      return value != 0;
    }));
    return value;
  }
};

TEST_F(PlaybackTest, ANewEngineHasNothingToPlay) {
  EXPECT_EQ(engine->name(), "mic+play");
  EXPECT_EQ(engine->play_once().error(), "audio_playback_empty");
  EXPECT_EQ(engine->play_loop().error(), "audio_playback_empty");
  EXPECT_EQ(engine->resume_playback().error(), "audio_playback_empty");
  EXPECT_FALSE(engine->playback_position().has_value());
  EXPECT_EQ(engine->playback_finished(), false);
  EXPECT_EQ(engine->clip_wav_bytes().error(), "audio_capture_empty");
  // Stopping and pausing without a playback have to be harmless, and neither these calls nor the
  // refused starts may open a stream.
  engine->stop_playback();
  engine->pause_playback();
  EXPECT_EQ(host->stream_count(), 0u);
}

TEST_F(PlaybackTest, ResamplesTheClipToTheDeviceRateOnEveryChannel) {
  host->add_device(kHeadphones, {{2, 44100}, SampleFormat::f32});
  host->set_default(DeviceDirection::output, kHeadphones.id);
  load(ramp(48000), 48000);  // 1 s
  FakeStream output = play(&AudioBackend::play_once);
  const auto first = output.pull_output<float>(441);
  ASSERT_TRUE(first.has_value());
  // The ramp lasts one second, so its value equals the time in seconds. Frame 147 at 44100 Hz
  // falls on clip sample 160, and 160 / 48000 is the same as 147 / 44100.
  for (std::size_t frame = 0; frame < 441; ++frame) {
    ASSERT_EQ((*first)[2 * frame], (*first)[2 * frame + 1]);
    ASSERT_NEAR((*first)[2 * frame], static_cast<float>(frame) / 44100.0f, 1e-6) << frame;
  }
  // 48000 / 44100 clip samples per frame: the clip ends after about 44,100 frames.
  std::size_t frames = 441;
  // Single frames are pulled so that the loop stops on the very frame that brings the position to
  // the end. The bound of 50,000 keeps a position that never gets there from hanging the test.
  for (; seconds(engine->playback_position()) < 1.0 && frames < 50'000; ++frames) {
    EXPECT_EQ(engine->playback_finished(), false);
    EXPECT_GT(pull_left(output, 1).at(0), 0.99f * static_cast<float>(frames) / 44100.0f);
  }
  EXPECT_NEAR(static_cast<double>(frames), 44100.0, 1.0);
  EXPECT_EQ(pull_left(output, 3), std::vector<float>(3, 0.0f)) << "silence after the end";
  // The three silent frames must not move the position past the clip's length.
  EXPECT_EQ(seconds(engine->playback_position()), 1.0);
  EXPECT_TRUE(eventually([&] { return engine->playback_finished() == true; }));
  EXPECT_TRUE(output.wait_closed(2s)) << "the playback thread ends once the clip has been heard";
}

TEST_F(PlaybackTest, LoopsWrapToTheStartAndSinglePlaybacksHoldTheLastSample) {
  host->add_device(kHeadphones, {{1, 16000}, SampleFormat::f32});
  host->set_default(DeviceDirection::output, kHeadphones.id);
  load({0.1f, 0.2f, 0.3f});  // half a clip sample per frame
  FakeStream loop = play(&AudioBackend::play_loop);
  // The position moves by 0.5 samples per frame. The sixth frame is at 2.5, between the last
  // sample and the first: (0.3 + 0.1) / 2 = 0.2. The seventh is at 3.0, which wraps to 0.1.
  EXPECT_THAT(pull_left(loop, 9),
              Pointwise(FloatNear(1e-6), {0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.2f, 0.1f, 0.15f, 0.2f}));
  // Nine frames of half a sample make 4.5 samples, more than the clip's three, so the position is
  // not reduced at the wrap.
  EXPECT_NEAR(seconds(engine->playback_position()), 4.5 / 8000, 1e-9) << "the position grows across loops";
  EXPECT_EQ(engine->playback_finished(), false);

  // A start while another playback runs replaces it: the loop's stream is closed by the time
  // play() returns.
  FakeStream once = play(&AudioBackend::play_once);
  EXPECT_TRUE(loop.closed());
  // At 2.5 there is no next sample to blend with, so 0.3 is held for one more frame. At 3.0 the
  // clip is over and silence follows.
  EXPECT_THAT(pull_left(once, 9), Pointwise(FloatNear(1e-6), {0.1f, 0.15f, 0.2f, 0.25f, 0.3f, 0.3f, 0.0f, 0.0f, 0.0f}));
  // The position stops at the clip's three samples, although nine frames would have reached 4.5.
  EXPECT_NEAR(seconds(engine->playback_position()), 3.0 / 8000, 1e-9);
  EXPECT_TRUE(eventually([&] { return engine->playback_finished() == true; }));
}

// With one sample there is no second one to interpolate towards. The loop has to wrap onto the
// same sample, and the single playback has to end after one frame.
TEST_F(PlaybackTest, AOneSampleClipFillsALoopAndEndsASinglePlaybackAtOnce) {
  load({0.5f});
  FakeStream loop = play(&AudioBackend::play_loop);
  EXPECT_EQ(pull_left(loop, 4), std::vector<float>(4, 0.5f));
  FakeStream once = play(&AudioBackend::play_once);
  EXPECT_EQ(pull_left(once, 4), (std::vector<float>{0.5f, 0.0f, 0.0f, 0.0f}));
  EXPECT_TRUE(eventually([&] { return engine->playback_finished() == true; }));
}

TEST_F(PlaybackTest, LoopPositionCountsEverySamplePlayed) {
  load(ramp(8000));
  FakeStream output = play(&AudioBackend::play_loop);
  // 35 buffers of 800 frames are 28,000 samples, or 3.5 s at 8000 Hz. The next sample is 28,000
  // modulo 8000 = 4000, whose ramp value is 0.5.
  for (int buffer = 0; buffer < 35; ++buffer) pull_left(output, 800);
  EXPECT_DOUBLE_EQ(seconds(engine->playback_position()), 3.5);
  EXPECT_EQ(engine->playback_finished(), false);
  EXPECT_NEAR(pull_left(output, 1).at(0), 0.5f, 1e-6);
}

TEST_F(PlaybackTest, ASinglePlaybackFinishesWhenItsLastSampleIsHeard) {
  load(std::vector<float>(80, 0.25f));  // 10 ms
  FakeStream output = play(&AudioBackend::play_once);
  // Taken before the pull, so the measured time cannot come out shorter than the real wait.
  const auto told = std::chrono::steady_clock::now();
  pull_left(output, 100, 300ms);  // the device plays this buffer 300 ms from now
  // All 80 samples have been handed over by now, but they count as heard only after the latency.
  EXPECT_EQ(engine->playback_finished(), false);
  ASSERT_TRUE(eventually([&] { return engine->playback_finished() == true; }));
  // The buffer starts 300 ms after the pull and its 80 samples last 10 ms, which gives 310 ms.
  EXPECT_GE(std::chrono::steady_clock::now() - told, 310ms);
  EXPECT_TRUE(output.wait_closed(2s));
  EXPECT_EQ(engine->playback_finished(), true) << "stays finished until the owner stops it";
  engine->stop_playback();
  EXPECT_EQ(engine->playback_finished(), true) << "the end instant is kept until the next start";
  play(&AudioBackend::play_once);
  EXPECT_EQ(engine->playback_finished(), false);
}

TEST_F(PlaybackTest, PauseKeepsThePositionForResume) {
  load(ramp(16000));  // 2 s
  FakeStream first = play(&AudioBackend::play_once);
  // Ten buffers of 800 are 8000 samples: 1.0 s, and the middle of the 16,000-sample ramp, where
  // the value is 0.5.
  for (int buffer = 0; buffer < 10; ++buffer) pull_left(first, 800);
  engine->pause_playback();
  EXPECT_TRUE(first.closed());
  EXPECT_DOUBLE_EQ(seconds(engine->playback_position()), 1.0);
  EXPECT_EQ(engine->playback_finished(), false);

  // Resuming opens a new stream, since the pause closed the first one. The position therefore has
  // to be kept by the engine and not by the stream.
  FakeStream resumed = play(&AudioBackend::resume_playback);
  EXPECT_DOUBLE_EQ(seconds(engine->playback_position()), 1.0);
  EXPECT_NEAR(pull_left(resumed, 1).at(0), 0.5f, 1e-6);
  // One frame was pulled above, so these 8000 run one frame past the end of the clip. A loop would
  // give a small non-zero ramp value next, a single playback gives silence.
  for (int buffer = 0; buffer < 10; ++buffer) pull_left(resumed, 800);
  EXPECT_EQ(pull_left(resumed, 1).at(0), 0.0f) << "resumed as a single playback";

  FakeStream again = play(&AudioBackend::play_loop);
  EXPECT_EQ(seconds(engine->playback_position()), 0.0) << "a new start begins at the start";
  for (int buffer = 0; buffer < 10; ++buffer) pull_left(again, 800);
  engine->pause_playback();
  FakeStream looped = play(&AudioBackend::resume_playback);
  // These 8000 frames follow the 8000 from before the pause, so the next frame is the first of the
  // second round.
  for (int buffer = 0; buffer < 10; ++buffer) pull_left(looped, 800);
  EXPECT_NEAR(pull_left(looped, 1).at(0), 0.0f, 1e-6) << "resumed as a loop";
  // The 0.0 above could also be the silence after an end. A position one sample beyond the 2 s
  // clip shows that the playback really wrapped.
  EXPECT_DOUBLE_EQ(seconds(engine->playback_position()), 2.0 + 1.0 / 8000);
}

TEST_F(PlaybackTest, FollowsTheDefaultOutputFromTheSamePosition) {
  host->add_device(kHeadphones, {{2, 8000}, SampleFormat::f32});
  load(ramp(8000));
  FakeStream speakers = play(&AudioBackend::play_loop);
  // Stops at sample 4000 of 8000, where the ramp is 0.5. The new stream has to begin with that
  // value.
  pull_left(speakers, 4000);
  host->set_default(DeviceDirection::output, kHeadphones.id);
  auto headphones = host->wait_for_stream(1, 2s);
  ASSERT_TRUE(headphones.has_value());
  EXPECT_EQ(headphones->device(), kHeadphones);
  EXPECT_TRUE(speakers.wait_closed(2s));
  EXPECT_NEAR(first_sound(*headphones), 0.5f, 1e-6);
  // One change of the default may cause just one reopening.
  EXPECT_EQ(host->stream_count(), 2u);
}

TEST_F(PlaybackTest, AFailedOutputIsReopenedAndLogged) {
  load(ramp(8000));
  FakeStream first = play(&AudioBackend::play_loop);
  pull_left(first, 2000);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(first.fail({AudioErrorKind::other, "underrun storm"}));
  auto second = host->wait_for_stream(1, 2s);
  // The capture is read only after the second stream exists, so this relies on the error being
  // logged before the output is reopened.
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(log, "[audio] output stream error: underrun storm\n");
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->device(), kSpeakers);
  // 2000 of 8000 samples were pulled, so the new stream carries on at 0.25.
  EXPECT_NEAR(first_sound(*second), 0.25f, 1e-6);

  // The device goes away; the output moves to the new default once there is one.
  host->remove_device(kSpeakers.id);
  host->add_device(kHeadphones, {{1, 8000}, SampleFormat::f32});
  host->set_default(DeviceDirection::output, kHeadphones.id);
  auto third = host->wait_for_stream(2, 2s);
  ASSERT_TRUE(third.has_value());
  EXPECT_EQ(third->device(), kHeadphones);
  // first_sound() consumed the 0.25 frame on the second stream, so the third has to start at a
  // later sample.
  EXPECT_GT(first_sound(*third), 0.25f);
}

TEST_F(PlaybackTest, ASinglePlaybackWhoseDeviceNeverComesBackStillEnds) {
  load(ramp(2400));  // 0.3 s
  FakeStream output = play(&AudioBackend::play_once);
  pull_left(output, 800);
  const auto lost = std::chrono::steady_clock::now();
  host->remove_device(kSpeakers.id);
  // After 800 of 2400 samples, 1600 are left, which is 0.2 s at 8000 Hz. With no device to pull
  // them, the playback still finishes, but not before that time has passed.
  ASSERT_TRUE(eventually([&] { return engine->playback_finished() == true; }));
  EXPECT_GE(std::chrono::steady_clock::now() - lost, 200ms) << "not before the rest would have been heard";
  // The position ends at the full clip length, although only the first 0.1 s was pulled.
  EXPECT_DOUBLE_EQ(seconds(engine->playback_position()), 0.3);
  EXPECT_TRUE(output.wait_closed(2s));
  EXPECT_EQ(host->stream_count(), 1u);
}

TEST_F(PlaybackTest, ALoopWhoseDeviceIsGoneWaitsForTheNextOne) {
  load(ramp(800));  // 0.1 s
  FakeStream output = play(&AudioBackend::play_loop);
  pull_left(output, 400);
  host->remove_device(kSpeakers.id);
  // The remaining half of the clip lasts 50 ms, so 500 ms would be ample for a single playback to
  // finish. A loop must not.
  EXPECT_FALSE(eventually([&] { return engine->playback_finished() == true; }, 500ms));
  host->add_device(kHeadphones, {{1, 8000}, SampleFormat::f32});
  host->set_default(DeviceDirection::output, kHeadphones.id);
  auto back = host->wait_for_stream(1, 2s);
  ASSERT_TRUE(back.has_value());
  // The position stood still while there was no device: 400 of 800 samples is still 0.5.
  EXPECT_NEAR(first_sound(*back), 0.5f, 1e-6);
}

TEST_F(PlaybackTest, StartFailuresNameTheirCauseWithoutTheAccessRule) {
  const AudioError refused{AudioErrorKind::access_denied, "Access is denied. (os error 5)"};
  // A missing device gives audio_output_unavailable up to the building of the stream, but at the
  // start call it is an ordinary start failure with its text. A refused access has no code of its
  // own here and is reported like other failures.
  const StartFailure failures[] = {
      {std::nullopt, kGone, "audio_output_unavailable"},  // no default output
      {Call::default_config, kGone, "audio_output_unavailable"},
      {Call::default_config, kBroken, "audio_output_start_failed: broken pipe"},
      {Call::default_config, refused, "audio_output_start_failed: Access is denied. (os error 5)"},
      {Call::build_output, kGone, "audio_output_unavailable"},
      {Call::build_output, kUnsupported, "audio_output_format"},
      {Call::build_output, refused, "audio_output_start_failed: Access is denied. (os error 5)"},
      {Call::start, kGone, "audio_output_start_failed: gone"},
  };
  load(ramp(800));
  expect_start_failures(
      failures, kSpeakers, [&] { return engine->play_loop().error(); },
      [&] {
        EXPECT_EQ(seconds(engine->playback_position()), 0.0);
        EXPECT_EQ(engine->playback_finished(), false);
      });
  // Indexes below the count belong to streams that already exist, so no waiting time is needed. A
  // failed start must not leave one open.
  for (std::size_t i = 0; i < host->stream_count(); ++i) EXPECT_TRUE(host->wait_for_stream(i, 0s)->closed());

  // A configuration without channels or without a rate is refused as a format error before
  // anything plays.
  for (const StreamConfig unusable : {StreamConfig{0, 8000}, StreamConfig{1, 0}}) {
    const AudioDevice odd{"odd", "Odd", DeviceDirection::output};
    // The engine takes its host at construction, so the new host has to come first and the device
    // is then registered with it.
    host = std::make_shared<FakeAudioHost>();
    engine = std::make_unique<MicPlayBackend>(host);
    use_device(odd, {unusable, SampleFormat::f32});
    load(ramp(800));
    EXPECT_EQ(engine->play_once().error(), "audio_output_format");
  }
}

TEST_F(PlaybackTest, AStartThatReportsTooLateTimesOut) {
  // The limit of 20 ms is far below the 200 ms delay set up next, so the start gives up while the
  // device lookup is still going on.
  engine = std::make_unique<MicPlayBackend>(host, MicPlayOptions{.start_timeout = 20ms});
  load(ramp(800));
  host->on_call([](Call call) {
    if (call == Call::default_device) std::this_thread::sleep_for(200ms);  // a device layer that answers late
  });
  EXPECT_EQ(engine->play_once().error(), "audio_output_start_failed: timed out waiting on channel");
  host->on_call(nullptr);
  EXPECT_EQ(engine->playback_finished(), false);
  for (std::size_t i = 0; i < host->stream_count(); ++i) EXPECT_TRUE(host->wait_for_stream(i, 0s)->closed());
}

TEST_F(PlaybackTest, ALoadedClipWaitsForTheNextStart) {
  load(std::vector<float>(800, 0.25f));
  FakeStream first = play(&AudioBackend::play_loop);
  load(std::vector<float>(800, -0.5f));
  // The running loop keeps the clip it started with; the newly loaded one is used from the next
  // start.
  EXPECT_EQ(pull_left(first, 2), std::vector<float>(2, 0.25f));
  // The first 21 characters are the whole code audio_file_unreadable, without any detail after it.
  // The failed load must leave the -0.5 clip in place, as the next start shows.
  EXPECT_EQ(engine->load_clip_wav("not a wav").error().substr(0, 21), "audio_file_unreadable");
  FakeStream second = play(&AudioBackend::play_loop);
  EXPECT_EQ(pull_left(second, 2), std::vector<float>(2, -0.5f));
}

TEST_F(PlaybackTest, RecordingEndsThePlayback) {
  use_device(kMic, {{1, 8000}, SampleFormat::f32});
  load(ramp(800));
  FakeStream output = play(&AudioBackend::play_loop);
  FakeStream input = start_take();
  EXPECT_TRUE(output.closed());
  EXPECT_EQ(input.direction(), DeviceDirection::input);
  // A playback cut off by a recording does not count as finished.
  EXPECT_EQ(engine->playback_finished(), false);
}

// Every format of the device layer, with values beyond full scale and a
// not-a-number that a floating-point microphone delivered.
template <typename T>
class OutputFormatTest : public EngineTest {};

using SampleTypes = ::testing::Types<std::int8_t, std::int16_t, std::int32_t, std::int64_t, std::uint8_t, std::uint16_t,
                                     std::uint32_t, std::uint64_t, float, double>;
// GoogleTest calls GetName for each type, so test names show the sample format instead of a bare
// index.
struct SampleTypeNames {
  template <typename T>
  static std::string GetName(int) {
    return std::string(sample_format_name(*fake_audio::format_of<T>()));
  }
};
TYPED_TEST_SUITE(OutputFormatTest, SampleTypes, SampleTypeNames);

// What 2, -2, 0.5, -0.5, 1, -1, 0, NaN and then the silence after the end become.
template <typename T>
std::vector<T> expected_output() {
  if constexpr (std::is_floating_point_v<T>) {
    // Floating-point outputs pass values beyond full scale through unchanged; only the NaN is
    // replaced by 0.
    return {2, -2, 0.5, -0.5, 1, -1, 0, 0, 0, 0};
  } else {
    using Signed = std::make_signed_t<T>;
    constexpr int kBits = sizeof(T) * 8;
    // Unsigned formats put silence in the middle of their range: 1 << 7 = 128 for 8 bits.
    const T middle = std::is_signed_v<T> ? T{0} : static_cast<T>(T{1} << (kBits - 1));
    // The sum wraps in the unsigned type. For 8 bits, 127 gives 255, -128 gives 128 + 128 = 256,
    // which becomes 0, and -64 gives 192 + 128 = 320, which becomes 64.
    const auto at = [&](Signed value) { return static_cast<T>(static_cast<T>(value) + middle); };
    const Signed max = std::numeric_limits<Signed>::max();
    const Signed min = std::numeric_limits<Signed>::min();
    // Half of full scale, 64 for 8 bits. The shift starts from the signed type itself so that the
    // 64-bit formats do not overflow an int.
    const auto half = static_cast<Signed>(Signed{1} << (kBits - 2));
    // 1.0 would scale to one more than the largest value and is limited like 2.0, while -1.0 meets
    // the smallest exactly.
    return {at(max), at(min), at(half), at(static_cast<Signed>(-half)), at(max), at(min), at(0), at(0), at(0), at(0)};
  }
}

TYPED_TEST(OutputFormatTest, ConvertsEveryValueAndSilence) {
  // The clip comes from a recording because the WAV loader refuses a NaN. Both devices run at 8000
  // Hz, so no resampling blends neighbouring values.
  this->use_device(kMic, {{1, 8000}, SampleFormat::f32});
  this->use_device(kSpeakers, {{2, 8000}, *fake_audio::format_of<TypeParam>()});
  FakeStream input = this->start_take();
  const std::vector<float> values{2.0f, -2.0f, 0.5f, -0.5f, 1.0f, -1.0f, 0.0f, std::numeric_limits<float>::quiet_NaN()};
  ASSERT_TRUE(input.push_input(std::span<const float>(values)));
  ASSERT_TRUE(this->engine->stop_recording().has_value());

  auto output = this->stream_of([&] { ASSERT_TRUE(this->engine->play_once().has_value()); });
  ASSERT_TRUE(output.has_value());
  // Ten frames cover the eight recorded values and two frames of silence after the end; with two
  // channels that is 20 samples.
  const auto pulled = output->template pull_output<TypeParam>(10);
  ASSERT_TRUE(pulled.has_value());
  std::vector<TypeParam> left, right;
  for (std::size_t i = 0; i < pulled->size(); i += 2) {
    left.push_back((*pulled)[i]);
    right.push_back((*pulled)[i + 1]);
  }
  EXPECT_THAT(left, ElementsAreArray(expected_output<TypeParam>()));
  EXPECT_EQ(right, left);
}

}  // namespace
}  // namespace tonwick
