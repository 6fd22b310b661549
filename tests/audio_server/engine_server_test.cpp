// The audio engine against the private sound server of scripts/pulse-daemon.

#include "audio/mic_play_backend.h"
#include "audio/wav_image.h"
#include "test_support/audio_fixtures.h"
#include "test_support/eventually.h"
#include "test_support/sound_server.h"
#include "voice_pitch/pitch_estimator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace tonwick {
namespace {

using namespace testing_support;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Tests write lengths as fractions of this rate: kRate / 20 is 2400 frames or 50 ms.
constexpr std::uint32_t kRate = 48000;

// A mono 16-bit WAV image of a sine, as a recorded take would be stored.
std::string tone_image(double hertz, std::size_t frames, double amplitude) {
  // The samples are widened to 64 bits only because int_samples takes them so. They are stored
  // with two bytes each.
  std::vector<std::int64_t> pcm;
  for (const float x : testing::sine(hertz, kRate, frames, amplitude)) pcm.push_back(std::lround(x * 32767));
  return testing::wav_image({.rate = kRate}, testing::int_samples(pcm, 2));
}

// A missing position becomes -1, so a wait for "more than 0.1" simply goes on while there is none.
double seconds(std::optional<std::chrono::nanoseconds> position) {
  return position ? std::chrono::duration<double>(*position).count() : -1.0;
}

double milliseconds(Clock::duration duration) { return std::chrono::duration<double, std::milli>(duration).count(); }

// The stretch from the first to the last loud sample.
std::span<const float> loud_part(std::span<const float> samples) {
  // The threshold of 0.1 lies well below the tones' peaks of 0.3 and 0.5. Quiet samples near the
  // zero crossings do no harm, as only the outermost loud ones count.
  const auto loud = [](float x) { return std::abs(x) > 0.1f; };
  const auto first = std::ranges::find_if(samples, loud);
  // base() of the reverse iterator points one past the last loud sample, which makes a half-open
  // range. Without a loud sample, first is the end and last the beginning, and the result is
  // empty. The span views the caller's samples, which must outlive it.
  const auto last = std::ranges::find_if(samples.rbegin(), samples.rend(), loud).base();
  if (first >= last) return {};
  return {first, last};
}

// Gives each test an engine of its own on the host that the base class provides. Tests choose
// default devices, let the engine record or play, and judge the sound by what sink monitors hear
// through listen().
class EngineServerTest : public SoundServerTest {
 protected:
  void SetUp() override {
    SoundServerTest::SetUp();
    // A skip or fatal failure in the base SetUp returns here normally, so it has to be checked
    // before the host is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // The host becomes shared because the engine, and in one test a wrapping host, hold on to it
    // as well.
    server = std::move(host);
    engine = std::make_unique<MicPlayBackend>(server);
  }

  // A failed assertion here leaves only this helper, and the calling test goes on.
  void load(const std::string& image) {
    auto loaded = engine->load_clip_wav(image);
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
  }

  // What the monitor of `sink` hears from now until the end of the test.
  Recording& listen(const AudioDevice& sink) {
    // Each recording has its own allocation, so the returned reference stays valid when a second
    // call grows the vector.
    Recording& recording = *recordings.emplace_back(std::make_unique<Recording>());
    auto stream = record_into(*server, monitor_of(sink), recording);
    EXPECT_TRUE(stream.has_value()) << stream.error().message;
    // Keeping the stream here keeps it alive after this function returns.
    if (stream) inputs.push_back(std::move(*stream));
    // Waits for the first 50 ms, so that a test starts its playback only when the monitor is
    // already delivering.
    EXPECT_TRUE(recording.wait_for_length(kRate / 20)) << "the monitor of " << sink.id << " delivers nothing";
    return recording;
  }

  // Members are destroyed in reverse order, and the declarations rely on it: the engine goes
  // first, then the input streams, then the recordings they fill, and the server last.
  std::shared_ptr<AudioHost> server;
  std::vector<std::unique_ptr<Recording>> recordings;
  std::vector<std::unique_ptr<AudioStream>> inputs;
  std::unique_ptr<MicPlayBackend> engine;  // stopped before the inputs and the server go
};

// A tone burst of a known length is played into the default source while a
// take records. Sound servers under load may deliver late or insert silence,
// so the take is checked by the cycles of the tone it holds, not by the clock.
TEST_F(EngineServerTest, RecordsATakeOfAToneBurstFromTheDefaultSource) {
  DefaultDevice source(*server, DeviceDirection::input);
  // With the headphones' monitor as default source, whatever is played to the headphones is what
  // the engine records.
  source.set(monitor_of(kHeadphones).id);
  testing::TempDir folder;
  testing::run_tool("sox -n -r 48000 -c 1 -b 16 -e signed-integer " + folder.quoted("burst.wav") +
                    " synth 0.6 sine 220 vol 0.3");

  // Taken before the recording starts, so the time until it has stopped is an upper bound for the
  // length of the take.
  const auto started = Clock::now();
  auto recording = engine->start_recording();
  ASSERT_TRUE(recording.has_value()) << recording.error();
  // The burst has to sound while this thread polls the engine. The folder is declared earlier and
  // so outlives the player, which joins on an early return too.
  std::jthread player(
      [&] { testing::run_tool("paplay --latency-msec=300 -d " + kHeadphones.id + " " + folder.quoted("burst.wav")); });
  ASSERT_TRUE(eventually([&] { return engine->live_pitch().current_hertz.has_value(); })) << "no live pitch";
  const LivePitch live = engine->live_pitch();
  EXPECT_TRUE(live.active);
  // The first live reading may come from a frame that holds the burst's onset, so it is
  // only near the tone; the recorded take's own pitch is checked closely below.
  EXPECT_NEAR(*live.current_hertz, 220.0, 8.0);
  player.join();
  // Stop once the take has heard the burst and a fifth of a second of the quiet after it.
  ASSERT_TRUE(eventually([&] {
    // Looks for a loud level with more than four levels after it, the last four of them quiet. At
    // 50 ms per level that is the fifth of a second. While nothing loud has arrived the difference
    // is 0, and the short circuit also keeps end() - 4 inside the vector.
    const std::vector<float> levels = engine->meter().levels;
    const auto loud = std::ranges::find_if(levels, [](float level) { return level > 0.5f; });
    return levels.end() - loud > 4 && std::all_of(levels.end() - 4, levels.end(), [](float l) { return l < 0.05f; });
  }));
  const MeterSnapshot meter = engine->meter();
  EXPECT_EQ(meter.level_ms, 50.0);
  // A sine with a peak of 0.3 has an RMS of 0.212, and 3.5 times that is the expected level of
  // 0.742.
  EXPECT_NEAR(std::ranges::max(meter.levels), 0.3 / std::sqrt(2.0) * 3.5, 0.03);

  auto clip = engine->stop_recording();
  const auto stopped = Clock::now();
  ASSERT_TRUE(clip.has_value()) << clip.error();
  // Only an upper bound is checked, with 50 ms to spare.
  EXPECT_LE(static_cast<double>(clip->duration_ms), milliseconds(stopped - started) + 50.0);
  EXPECT_FALSE(engine->live_pitch().active);

  auto take = load_clip_wav(engine->clip_wav_bytes().value_or(""));
  ASSERT_TRUE(take.has_value()) << take.error();
  EXPECT_EQ(take->rate, kRate);
  // The division drops fractions of a millisecond: 72047 samples are 1500 ms.
  EXPECT_EQ(clip->duration_ms, take->samples.size() * 1000 / kRate);
  const std::span<const float> burst = loud_part(take->samples);
  const ToneReading reading = read_tone(burst);
  EXPECT_NEAR(reading.period, kRate / 220.0, 1.5);
  // 0.6 s of 220 Hz are 132 cycles, less one because the loud part starts and ends inside a cycle.
  // A burst recorded twice would give about double.
  EXPECT_NEAR(static_cast<double>(reading.periods), 0.6 * 220 - 1, 2.0) << "the whole burst, once";
  EXPECT_NEAR(reading.peak, 0.3, 0.01);
  // Takes 50 ms from the middle of the burst, away from its onset and end.
  const auto frame = burst.subspan(burst.size() / 2, kRate / 20);
  const auto pitch = estimate_frame_pitch(decimate_to_8k(frame, kRate, decimated_length(frame.size(), kRate)));
  ASSERT_TRUE(pitch.has_value());
  EXPECT_NEAR(*pitch, 220.0, 3.0);
}

TEST_F(EngineServerTest, PlaysAClipOnceOnTheDefaultSink) {
  DefaultDevice sink(*server, DeviceDirection::output);
  sink.set(kHeadphones.id);
  // Listening starts before the playback, so the beginning of the clip cannot be missed.
  Recording& heard = listen(kHeadphones);
  load(tone_image(440, kRate / 2, 0.5));

  const auto started = Clock::now();
  auto played = engine->play_once();
  ASSERT_TRUE(played.has_value()) << played.error();
  ASSERT_TRUE(eventually([&] { return engine->playback_finished() == true; })) << "the single playback never ended";
  // The clip lasts 500 ms, of which 20 ms are allowed as slack.
  EXPECT_GE(milliseconds(Clock::now() - started), 480.0) << "finished before the clip could have been heard";
  // After the end the position rests at exactly the clip's length.
  EXPECT_DOUBLE_EQ(seconds(engine->playback_position()), 0.5);

  ASSERT_TRUE(heard.wait_until([](std::span<const float> samples) {
    const std::span<const float> clip = loud_part(samples);
    // The pointer difference is the number of samples after the last loud one. More than 4800 of
    // them, 100 ms, mean that the clip has ended and not just paused between two buffers.
    return !clip.empty() && samples.data() + samples.size() - (clip.data() + clip.size()) > kRate / 10;
  })) << "the monitor did not hear the clip end";
  // Held in a local vector because the span below views it.
  const std::vector<float> samples = heard.samples();
  const std::span<const float> clip = loud_part(samples);
  // Up to 10 ms may be missing, 480 of the 24000 samples.
  EXPECT_GE(clip.size(), kRate / 2 - kRate / 100);
  const ToneReading reading = read_tone(clip);
  EXPECT_NEAR(reading.period, kRate / 440.0, 1.0);
  EXPECT_NEAR(static_cast<double>(reading.periods), 0.5 * 440 - 1, 2.0) << "the whole clip, once";
  EXPECT_NEAR(reading.peak, 0.5, 0.01);
}

TEST_F(EngineServerTest, ALoopFollowsTheDefaultSink) {
  DefaultDevice sink(*server, DeviceDirection::output);
  sink.set(kSpeakers.id);
  Recording& speakers = listen(kSpeakers);
  Recording& headphones = listen(kHeadphones);
  // 0.3 s of 330 Hz are 99 whole cycles, so the wave runs on smoothly from one loop to the next
  // and the period can be read across the seam.
  load(tone_image(330, kRate * 3 / 10, 0.5));

  auto played = engine->play_loop();
  ASSERT_TRUE(played.has_value()) << played.error();
  ASSERT_TRUE(speakers.wait_for_sound(kRate / 10).has_value()) << "the loop never reached the speakers";
  // The default changes only after the speakers have been heard, so sound on the headphones proves
  // a move and not a first start there.
  sink.set(kHeadphones.id);
  const auto moved = headphones.wait_for_sound(kRate / 2);
  ASSERT_TRUE(moved.has_value()) << "the loop did not follow the default sink";
  EXPECT_NEAR(read_tone(*moved).period, kRate / 330.0, 1.5);

  // The speakers have gone quiet: a second after the sound moved, their
  // monitor hears silence.
  const std::size_t moved_at = speakers.samples().size();
  // Of this further second only the last 0.3 s are examined, which gives sound already buffered
  // for the speakers 0.7 s to drain.
  ASSERT_TRUE(speakers.wait_for_length(moved_at + kRate));
  const std::vector<float> later = speakers.samples();
  const float loudest =
      std::ranges::max(std::span(later).last(kRate * 3 / 10), {}, [](float x) { return std::abs(x); });
  // The maximum is chosen by absolute value but returned with its sign, so a negative peak needs
  // abs here.
  EXPECT_LT(std::abs(loudest), 0.01f);
  EXPECT_GT(seconds(engine->playback_position()), 0.3) << "the position grows across loops";
  EXPECT_EQ(engine->playback_finished(), false);
}

TEST_F(EngineServerTest, AnUnloadedSinkHandsTheLoopToTheNewDefault) {
  TemporarySink unplugged("Unplugged");
  ASSERT_TRUE(unplugged.loaded());
  DefaultDevice sink(*server, DeviceDirection::output);
  sink.set(unplugged.device().id);
  load(tone_image(330, kRate * 3 / 10, 0.5));
  auto played = engine->play_loop();
  ASSERT_TRUE(played.has_value()) << played.error();
  // The loop must be running before the sink goes, or the test would only cover a start on a
  // missing device.
  ASSERT_TRUE(eventually([&] { return seconds(engine->playback_position()) > 0.1; }));

  ::testing::internal::CaptureStderr();
  unplugged.unload();
  std::string next;
  // The server may for a moment name no default or still the unloaded sink, so the question is
  // repeated until another id comes back.
  ASSERT_TRUE(eventually([&] {
    next = server->default_device_id(DeviceDirection::output).value_or("");
    return !next.empty() && next != unplugged.device().id;
  }));
  // The device is put together from the id alone, which serves for both text fields.
  Recording& heard = listen({next, next, DeviceDirection::output});
  const auto sound = heard.wait_for_sound(kRate / 10);
  // The capture ends after the wait for sound, so the log covers the whole move.
  const std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(sound.has_value()) << "the loop did not move to " << next;
  EXPECT_NE(log.find("[audio] output stream error: the audio device is not available\n"), std::string::npos) << log;
}

// The server as a machine with a single output device shows it: once that
// sink is gone there is no default output for a playback to move to.
class SingleOutputHost final : public AudioHost {
 public:
  SingleOutputHost(std::shared_ptr<AudioHost> server, AudioDevice sink)
      : server_(std::move(server)), sink_(std::move(sink)) {}

  // The listing is passed on unchanged. Only the answers about the default output differ from the
  // server's.
  std::expected<std::vector<AudioDevice>, AudioError> devices(DeviceDirection direction) override {
    return server_->devices(direction);
  }
  // Built on default_device, so that the two answers cannot contradict each other.
  std::expected<std::string, AudioError> default_device_id(DeviceDirection direction) override {
    auto device = default_device(direction);
    if (!device) return std::unexpected(AudioError{AudioErrorKind::device_not_available, "no default device"});
    return device->id;
  }
  std::optional<AudioDevice> default_device(DeviceDirection direction) override {
    if (direction == DeviceDirection::input) return server_->default_device(direction);
    // The server is asked on each call, so the default output disappears as soon as the sink is no
    // longer active.
    if (!server_->is_active(sink_.id)) return std::nullopt;
    return sink_;
  }
  bool is_active(std::string_view id) override { return server_->is_active(id); }
  std::expected<DeviceConfig, AudioError> default_config(const AudioDevice& device) override {
    return server_->default_config(device);
  }
  std::expected<std::unique_ptr<AudioStream>, AudioError> build_input_stream(const AudioDevice& device,
                                                                             const StreamConfig& config,
                                                                             SampleFormat format, InputCallback on_data,
                                                                             ErrorCallback on_error) override {
    return server_->build_input_stream(device, config, format, std::move(on_data), std::move(on_error));
  }
  std::expected<std::unique_ptr<AudioStream>, AudioError> build_output_stream(const AudioDevice& device,
                                                                              const StreamConfig& config,
                                                                              SampleFormat format,
                                                                              OutputCallback on_data,
                                                                              ErrorCallback on_error) override {
    return server_->build_output_stream(device, config, format, std::move(on_data), std::move(on_error));
  }

 private:
  std::shared_ptr<AudioHost> server_;
  AudioDevice sink_;
};

TEST_F(EngineServerTest, ASinglePlaybackWhoseOnlySinkDiesStillEnds) {
  TemporarySink only("Only");
  ASSERT_TRUE(only.loaded());
  // Replaces the engine from SetUp by one that sees the temporary sink as its single output. The
  // wrapper shares the server, which the fixture keeps alive.
  engine = std::make_unique<MicPlayBackend>(std::make_shared<SingleOutputHost>(server, only.device()));
  load(tone_image(330, kRate, 0.5));  // 1 s
  auto played = engine->play_once();
  ASSERT_TRUE(played.has_value()) << played.error();
  ASSERT_TRUE(eventually([&] { return seconds(engine->playback_position()) > 0.1; }));

  ::testing::internal::CaptureStderr();
  only.unload();
  // Read right after the unload, this fixes how much of the clip was still to come.
  const double heard = seconds(engine->playback_position());
  const auto lost = Clock::now();
  // The outcome is stored and asserted only after the capture has ended, so a failure does not
  // return with stderr still captured.
  const bool ended = eventually([&] { return engine->playback_finished() == true; });
  ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(ended) << "the playback never ended";
  // It ends when the rest of the clip would have been heard (the output may
  // still have taken a buffer while the sink went).
  EXPECT_GE(milliseconds(Clock::now() - lost), (1.0 - heard) * 1000 - 150);
  // The position still reaches the full length of the clip, although no sink played the rest.
  EXPECT_DOUBLE_EQ(seconds(engine->playback_position()), 1.0);
}

}  // namespace
}  // namespace tonwick
