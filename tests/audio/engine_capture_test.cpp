/*
 * Records takes through the whole engine over a scripted audio host and checks what a caller sees.
 * A take starts with start_recording, gets its input from the test through the fake stream, and
 * ends with stop_recording, which answers a clip or the reason there is none. Samples are checked
 * by reading the clip back from its WAV image. The capture thread works alongside the test, so
 * live values such as the meter and the pitch are polled, while stop_recording needs no wait.
 * Tests that need another device configuration replace the host and the engine together.
 */
#include "audio/capture.h"
#include "engine_fixture.h"
#include "test_support/audio_fixtures.h"

#include <gmock/gmock.h>

#include <limits>

namespace tonwick {
namespace {

using Call = FakeAudioHost::Call;
using ::testing::Each;
using ::testing::FloatNear;

constexpr DeviceConfig kStereo48k{{2, 48000}, SampleFormat::i16};

// Gives every test a 48 kHz stereo microphone as the default input, so a level block is 2400
// frames and each frame takes two samples.
class CaptureTest : public EngineTest {
 protected:
  CaptureTest() { use_device(kMic, kStereo48k); }
};

TEST_F(CaptureTest, RecordsATakeWithItsMeterAndWaveform) {
  FakeStream input = start_take();
  EXPECT_EQ(input.device(), kMic);
  EXPECT_EQ(input.config(), kStereo48k.stream);
  // Half a second of left 0.5, right -0.25: mono 0.125, level 0.4375.
  std::vector<std::int16_t> frames;
  for (int i = 0; i < 24000; ++i) frames.insert(frames.end(), {16384, -8192});
  ASSERT_TRUE(input.push_input(std::span<const std::int16_t>(frames)));

  // 24000 frames make exactly ten blocks of 2400. The capture thread fills them on its own time,
  // so the meter is read only after the tenth has arrived.
  ASSERT_TRUE(eventually([&] { return engine->meter().sequence == 10; }));
  const MeterSnapshot meter = engine->meter();
  EXPECT_THAT(meter.levels, ::testing::ElementsAreArray(std::vector<float>(10, 0.4375f)));
  EXPECT_EQ(meter.level_ms, 50.0);
  EXPECT_EQ(meter.input_level, 0.4375f);
  EXPECT_EQ(engine->level_history(), meter.levels);
  EXPECT_EQ(engine->input_level(), 0.4375f);

  auto clip = engine->stop_recording();
  ASSERT_TRUE(clip.has_value()) << clip.error();
  EXPECT_TRUE(input.closed());
  EXPECT_EQ(clip->duration_ms, 500u);
  // With ten blocks the waveform is still one point per block, which makes it equal to the meter's
  // levels.
  EXPECT_EQ(clip->waveform, meter.levels);
  // The pattern is that of a random (version 4) UUID: a 4 opens the third group, and 8, 9, a or b
  // the fourth.
  EXPECT_THAT(clip->id, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));

  const PlaybackClip samples = current_clip();
  EXPECT_EQ(samples.rate, 48000u);
  EXPECT_EQ(samples.samples.size(), 24000u);
  EXPECT_THAT(samples.samples, Each(FloatNear(0.125f, 1e-4f)));
  // The meter keeps showing the last take until the next one starts.
  EXPECT_EQ(engine->meter().sequence, 10u);
}

TEST_F(CaptureTest, TakesTheThreeAcceptedInputFormats) {
  // The take of one frame from a device of `config`, as its one mono sample.
  const auto mono_of = [&]<typename T>(const DeviceConfig& config, const std::vector<T>& frame) {
    // An engine keeps to the host it was built with, so both are replaced, and in this order. The
    // new host also counts its streams from zero.
    host = std::make_shared<FakeAudioHost>();
    engine = std::make_unique<MicPlayBackend>(host);
    use_device(kMic, config);
    FakeStream input = start_take();
    EXPECT_TRUE(input.push_input(std::span<const T>(frame)));
    EXPECT_TRUE(engine->stop_recording().has_value());
    const std::vector<float> samples = current_clip().samples;
    // NaN is near nothing, so a take with no sample or with several fails the comparison instead
    // of passing by chance.
    return samples.size() == 1 ? samples[0] : std::numeric_limits<float>::quiet_NaN();
  };
  // Signed input is divided by 32768: -16384 gives -0.5. Unsigned input has its zero at 32768:
  // 49152 lies 16384 above it and gives 0.5. The float frame is only averaged: (0.25 - 0.75) / 2
  // is -0.25.
  EXPECT_NEAR(mono_of({{1, 8000}, SampleFormat::i16}, std::vector<std::int16_t>{-16384}), -0.5f, 1e-4);
  EXPECT_NEAR(mono_of({{1, 8000}, SampleFormat::u16}, std::vector<std::uint16_t>{49152}), 0.5f, 1e-4);
  EXPECT_NEAR(mono_of({{2, 8000}, SampleFormat::f32}, std::vector<float>{0.25f, -0.75f}), -0.25f, 1e-4);
}

TEST_F(CaptureTest, RefusesOtherInputFormatsByName) {
  for (const SampleFormat format : {SampleFormat::i8, SampleFormat::i32, SampleFormat::i64, SampleFormat::u8,
                                    SampleFormat::u32, SampleFormat::u64, SampleFormat::f64}) {
    host = std::make_shared<FakeAudioHost>();
    engine = std::make_unique<MicPlayBackend>(host);
    use_device(kMic, {{1, 48000}, format});
    EXPECT_EQ(engine->start_recording().error(), "audio_input_format: " + std::string(sample_format_name(format)));
    // The format is refused before a stream is built, so the device is never opened.
    EXPECT_EQ(host->stream_count(), 0u);
    EXPECT_EQ(engine->stop_recording().error(), "녹음 중이 아닙니다");
  }
}

TEST_F(CaptureTest, StartFailuresNameTheirCauseAndLeaveTheEngineIdle) {
  const AudioError refused{AudioErrorKind::access_denied, "Access denied"};
  // This error and the next have the kind `other`; only the system error number in their message
  // shows that access was denied. The engine must recognise both forms and pass the message on
  // unchanged.
  const AudioError windows_refusal{AudioErrorKind::other, "Access is denied. (os error 5)"};
  const AudioError hresult_refusal{AudioErrorKind::other, "denied (os error -2147024891)"};
  // The step matters as well as the error: a device that is gone counts as unavailable while its
  // configuration is read or its stream is built, but as a failed start, with the message, once
  // the stream exists. Denied access is reported as such at every step listed here.
  const StartFailure failures[] = {
      {std::nullopt, kGone, "audio_input_unavailable"},  // no default input
      {Call::default_config, kGone, "audio_input_unavailable"},
      {Call::default_config, kBroken, "audio_input_start_failed: broken pipe"},
      {Call::default_config, refused, "audio_input_access_denied: Access denied"},
      {Call::default_config, windows_refusal, "audio_input_access_denied: Access is denied. (os error 5)"},
      {Call::build_input, kGone, "audio_input_unavailable"},
      {Call::build_input, kUnsupported, "audio_input_format"},
      {Call::build_input, hresult_refusal, "audio_input_access_denied: denied (os error -2147024891)"},
      {Call::build_input, kBroken, "audio_input_start_failed: broken pipe"},
      {Call::start, kGone, "audio_input_start_failed: gone"},
      {Call::start, refused, "audio_input_access_denied: Access denied"},
  };
  expect_start_failures(
      failures, kMic, [&] { return engine->start_recording().error(); },
      [&] {
        // After each failure the engine must be idle again: there is no take to stop, and the
        // pitch tracker, which is active during a take, is off.
        EXPECT_EQ(engine->stop_recording().error(), "녹음 중이 아닙니다");
        EXPECT_FALSE(engine->live_pitch().active);
      });
  FakeStream input = start_take();  // the engine records again once the device works
  EXPECT_TRUE(input.started());
}

TEST_F(CaptureTest, AStartThatReportsTooLateTimesOut) {
  engine = std::make_unique<MicPlayBackend>(host, MicPlayOptions{.start_timeout = 20ms});
  // The device layer sleeps ten times as long as the engine waits, so the start gives up while its
  // thread is still inside the call.
  host->on_call([](Call call) {
    if (call == Call::default_device) std::this_thread::sleep_for(200ms);  // a device layer that answers late
  });
  EXPECT_EQ(engine->start_recording().error(), "audio_input_start_failed: timed out waiting on channel");
  host->on_call(nullptr);
  EXPECT_EQ(engine->stop_recording().error(), "녹음 중이 아닙니다");
  // The late thread was stopped and joined: whatever it built is closed again.
  for (std::size_t i = 0; i < host->stream_count(); ++i) EXPECT_TRUE(host->wait_for_stream(i, 0s)->closed());
}

TEST_F(CaptureTest, ASecondStartFailsAndTheFirstTakeGoesOn) {
  FakeStream input = start_take();
  // 4800 stereo frames last 100 ms. One push comes before the refused start and one after it, so a
  // clip of 200 ms proves that the start neither cleared the buffer nor cut off the stream.
  const std::vector<std::int16_t> frames(2 * 4800, 1000);
  ASSERT_TRUE(input.push_input(std::span<const std::int16_t>(frames)));
  EXPECT_EQ(engine->start_recording().error(), "이미 녹음 중입니다");
  ASSERT_TRUE(input.push_input(std::span<const std::int16_t>(frames)));
  EXPECT_EQ(host->stream_count(), 1u);
  auto clip = engine->stop_recording();
  ASSERT_TRUE(clip.has_value()) << clip.error();
  EXPECT_EQ(clip->duration_ms, 200u);
}

TEST_F(CaptureTest, StopWithoutSamplesReportsWhyNothingCame) {
  EXPECT_EQ(engine->stop_recording().error(), "녹음 중이 아닙니다");
  struct Case {
    std::optional<AudioError> failure;
    std::string text;
    std::optional<std::string> interruption;  // told while the take still records
  };
  // The two texts can differ for one failure. A lost device is an interruption while the take
  // runs, but when the take ends without a sample it is reported as unavailable input. Without a
  // failure, the take is simply empty.
  const Case cases[] = {
      {std::nullopt, "audio_capture_empty", std::nullopt},
      {AudioError{AudioErrorKind::other, "stream broke"}, "audio_input_interrupted: stream broke",
       "audio_input_interrupted: stream broke"},
      {AudioError{AudioErrorKind::device_not_available, "unplugged"}, "audio_input_unavailable",
       "audio_input_interrupted: unplugged"},
      {AudioError{AudioErrorKind::access_denied, "revoked"}, "audio_input_access_denied: revoked",
       "audio_input_access_denied: revoked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FakeStream input = start_take();
    if (c.failure) {
      ASSERT_TRUE(input.fail(*c.failure));
    }
    // Read without polling: the failure must be visible as soon as fail returns.
    EXPECT_EQ(engine->input_interruption(), c.interruption);
    EXPECT_EQ(engine->stop_recording().error(), c.text);
    EXPECT_EQ(engine->input_interruption(), std::nullopt) << "nothing records";
    EXPECT_EQ(engine->clip_wav_bytes().error(), "audio_capture_empty") << "no clip was made";
  }
}

TEST_F(CaptureTest, AnInterruptedTakeKeepsWhatWasCaptured) {
  FakeStream input = start_take();
  const std::vector<std::int16_t> frames(2 * 480, 3000);
  ASSERT_TRUE(input.push_input(std::span<const std::int16_t>(frames)));
  EXPECT_EQ(engine->input_interruption(), std::nullopt);
  // The same failure makes a take without samples fail; here the 480 frames that came before it
  // are enough for a clip of 10 ms.
  ASSERT_TRUE(input.fail({AudioErrorKind::device_not_available, "unplugged"}));
  EXPECT_EQ(engine->input_interruption(), "audio_input_interrupted: unplugged");
  auto clip = engine->stop_recording();
  ASSERT_TRUE(clip.has_value()) << clip.error();
  EXPECT_EQ(clip->duration_ms, 10u);
  EXPECT_EQ(engine->input_interruption(), std::nullopt);
  start_take();
  EXPECT_EQ(engine->input_interruption(), std::nullopt) << "the next take starts afresh";
  // This take has neither input nor a failure, so an error left over from the previous one would
  // show here in place of the plain empty text.
  EXPECT_EQ(engine->stop_recording().error(), "audio_capture_empty");
}

// Input that found the capture ring full would leave a gap in the take: the
// take fails instead, and the clip of the take before stays.
TEST_F(CaptureTest, ATakeThatLostInputFailsAndKeepsThePreviousClip) {
  host = std::make_shared<FakeAudioHost>();
  engine = std::make_unique<MicPlayBackend>(host);
  use_device(kMic, {{1, 8000}, SampleFormat::i16});  // the ring holds 80,000 frames
  const std::vector<std::int16_t> first(800, 4000);
  ASSERT_TRUE(start_take().push_input(std::span<const std::int16_t>(first)));
  ASSERT_TRUE(engine->stop_recording().has_value());

  // 90,000 frames against a ring of 80,000 lose 10,000. They come in one push, since between
  // separate pushes the capture thread could empty the ring and fewer would be lost.
  const std::vector<std::int16_t> too_long(8000 * kCaptureRingSeconds + 10000, 2000);
  ASSERT_TRUE(start_take().push_input(std::span<const std::int16_t>(too_long)));
  EXPECT_EQ(engine->stop_recording().error(), "audio_input_overrun: 10000 frames lost");
  // The clip is still the 800 samples of the first take: a failed take must not replace it, not
  // even with the part that did arrive.
  EXPECT_EQ(current_clip().samples.size(), first.size());

  const std::vector<std::int16_t> next(1600, 1000);  // the next take starts afresh
  ASSERT_TRUE(start_take().push_input(std::span<const std::int16_t>(next)));
  auto clip = engine->stop_recording();
  ASSERT_TRUE(clip.has_value()) << clip.error();
  EXPECT_EQ(clip->duration_ms, 200u);
}

TEST_F(CaptureTest, ShortTakesGetTheLevelHistoryOrAPlaceholderAsWaveform) {
  struct Case {
    std::size_t frames;
    std::vector<float> waveform;
    std::uint64_t duration_ms;
  };
  const Case cases[] = {
      {10, std::vector<float>(32, 0.12f), 1},        // no level block: placeholder, 0 ms raised to 1
      {3 * 2400, std::vector<float>(3, 0.0f), 150},  // three blocks: the level history
      {8 * 2400, std::vector<float>(8, 0.0f), 400},  // eight blocks: the waveform itself
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    FakeStream input = start_take();
    // Silence makes each measured level 0, which cannot be confused with the placeholder's 0.12.
    const std::vector<std::int16_t> silence(2 * c.frames, 0);
    ASSERT_TRUE(input.push_input(std::span<const std::int16_t>(silence)));
    auto clip = engine->stop_recording();
    ASSERT_TRUE(clip.has_value()) << clip.error();
    EXPECT_EQ(clip->waveform, c.waveform);
    EXPECT_EQ(clip->duration_ms, c.duration_ms);
  }
}

// The rate is raised without resampling: the 4000 samples, one second at the device's 4000 Hz, are
// kept as they are and last 500 ms at 8000 Hz.
TEST_F(CaptureTest, ClipsOfSlowDevicesPlayAtLeastAt8000Hz) {
  host = std::make_shared<FakeAudioHost>();
  engine = std::make_unique<MicPlayBackend>(host);
  use_device(kMic, {{1, 4000}, SampleFormat::f32});
  FakeStream input = start_take();
  const std::vector<float> samples(4000, 0.25f);
  ASSERT_TRUE(input.push_input(std::span<const float>(samples)));
  auto clip = engine->stop_recording();
  ASSERT_TRUE(clip.has_value()) << clip.error();
  EXPECT_EQ(clip->duration_ms, 500u);
  EXPECT_EQ(current_clip().rate, 8000u);
}

TEST_F(CaptureTest, TracksTheLivePitchOfTheTake) {
  host = std::make_shared<FakeAudioHost>();
  engine = std::make_unique<MicPlayBackend>(host);
  use_device(kMic, {{1, 48000}, SampleFormat::f32});
  // The epoch rises when a take starts and again when it stops, but not while it runs, so a reader
  // can tell that the points it holds belong to another take.
  const std::uint64_t idle_epoch = engine->live_pitch().epoch;
  FakeStream input = start_take();
  const LivePitch started = engine->live_pitch();
  EXPECT_TRUE(started.active);
  EXPECT_GT(started.epoch, idle_epoch);

  // 9600 samples are 0.2 s of a 220 Hz tone. The pitch is found while the take runs, hence the
  // polling below; the result may be off by 3 Hz.
  const std::vector<float> tone = testing::sine(220, 48000, 9600);
  ASSERT_TRUE(input.push_input(std::span<const float>(tone)));
  ASSERT_TRUE(eventually([&] { return engine->live_pitch().current_hertz.has_value(); }));
  const LivePitch live = engine->live_pitch();
  EXPECT_EQ(live.epoch, started.epoch);
  EXPECT_NEAR(*live.current_hertz, 220.0, 3.0);

  ASSERT_TRUE(engine->stop_recording().has_value());
  const LivePitch stopped = engine->live_pitch();
  EXPECT_FALSE(stopped.active);
  EXPECT_TRUE(stopped.points.empty());
  EXPECT_GT(stopped.epoch, started.epoch);
}

// A device buffer that comes while the capture thread is busy elsewhere waits
// in the ring; none is lost, and none is split inside a frame.
TEST_F(CaptureTest, ManySmallBuffersArriveWholeAndInOrder) {
  FakeStream input = start_take();
  std::vector<float> expected;
  for (int buffer = 0; buffer < 500; ++buffer) {
    std::vector<std::int16_t> frames;
    for (int frame = 0; frame < 7; ++frame) {
      // The 3500 frames stay below the wrap at 20000, so the values rise by one from frame to
      // frame and a gap shifts all that follow. Both channels carry the same value, which leaves
      // the mono mean equal to it.
      const auto value = static_cast<std::int16_t>((buffer * 7 + frame) % 20000);
      frames.insert(frames.end(), {value, value});
      expected.push_back(static_cast<float>(value) / 32768.0f);
    }
    ASSERT_TRUE(input.push_input(std::span<const std::int16_t>(frames)));
  }
  ASSERT_TRUE(engine->stop_recording().has_value());
  const std::vector<float> heard = current_clip().samples;
  ASSERT_EQ(heard.size(), expected.size());
  // The tolerance is two 16-bit steps, room for the rounding on the way through the WAV image.
  for (std::size_t i = 0; i < heard.size(); ++i) ASSERT_NEAR(heard[i], expected[i], 2.0f / 32768) << i;
}

}  // namespace
}  // namespace tonwick
