// The audio engine's real-time work per device buffer, and the time from the
// end of a take to the first buffer of its loop.

#include "audio/capture.h"
#include "audio/mic_play_backend.h"
#include "audio/playback_output.h"
#include "platform/audio/fake_host.h"
#include "platform/audio/pulse_host.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

namespace tonwick {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint16_t kChannels = 2;

// Reports the time spent per frame (a 48 kHz frame lasts 20.8 us; the aim
// is to stay under 2% of that, about 400 ns).
void count_frames(benchmark::State& state, std::size_t frames) {
  state.counters["time_per_frame"] = benchmark::Counter(
      static_cast<double>(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

template <typename T>
std::vector<T> tone_frames(std::size_t frames) {
  std::vector<T> samples(frames * kChannels);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const double x = 0.5 * std::sin(2 * std::numbers::pi * 220.0 * static_cast<double>(i / kChannels) / kRate);
    if constexpr (std::is_floating_point_v<T>) {
      samples[i] = static_cast<T>(x);
    } else {
      samples[i] = static_cast<T>(x * 32767);
    }
  }
  return samples;
}

// The input callback on the sound server's thread: a device buffer into the ring.
template <typename T>
void BM_CaptureCallback(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const SampleFormat format = *fake_audio::format_of<T>();
  auto ring = std::make_shared<CaptureRing>(std::size_t{kRate} * kCaptureRingSeconds * kChannels);
  const InputCallback callback = capture_input_callback(format, ring, kChannels);
  const std::vector<T> samples = tone_frames<T>(frames);
  const InputBuffer buffer{format, std::as_bytes(std::span(samples))};
  for (auto _ : state) {
    callback(buffer);
    ring->samples.read(ring->samples.available(),
                       [](std::span<const float> part) { benchmark::DoNotOptimize(part.data()); });
  }
  count_frames(state, frames);
}
BENCHMARK(BM_CaptureCallback<std::int16_t>)->Arg(960)->Arg(4800);
BENCHMARK(BM_CaptureCallback<float>)->Arg(960)->Arg(4800);

// The capture thread's side: whole frames from the ring into the capture buffer.
void BM_CaptureBufferPush(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const std::vector<float> samples = tone_frames<float>(frames);
  CaptureBuffer buffer;
  buffer.restart(kRate, kChannels);
  for (auto _ : state) {
    buffer.push_frames(samples);
    if (buffer.samples.size() > std::size_t{kRate} * 60) buffer.samples.clear();  // keeps the memory of one minute
  }
  count_frames(state, frames);
}
BENCHMARK(BM_CaptureBufferPush)->Arg(480);

// The output callback on the sound server's thread: one buffer of a looping clip.
template <typename T>
void BM_PlaybackCallback(benchmark::State& state) {
  const auto frames = static_cast<std::size_t>(state.range(0));
  const SampleFormat format = *fake_audio::format_of<T>();
  auto clip = std::make_shared<PlaybackClip>();
  clip->rate = 44100;  // resampled to the device's 48 kHz
  for (std::size_t i = 0; i < clip->rate; ++i) clip->samples.push_back(std::sin(static_cast<float>(i) * 0.03f) * 0.5f);
  auto flags = std::make_shared<OutputFlags>();
  flags->live = true;
  const OutputCallback callback =
      playback_output_callback(format, clip, std::make_shared<PlaybackShared>(), flags, kChannels, kRate, true);
  std::vector<T> samples(frames * kChannels);
  const OutputBuffer buffer{format, std::as_writable_bytes(std::span(samples))};
  const OutputTiming timing{Clock::now(), Clock::now()};
  for (auto _ : state) {
    callback(buffer, timing);
    benchmark::DoNotOptimize(samples.data());
  }
  count_frames(state, frames);
}
BENCHMARK(BM_PlaybackCallback<std::int16_t>)->Arg(1024);
BENCHMARK(BM_PlaybackCallback<float>)->Arg(1024);

// Records a take until it has `blocks` level blocks; `feed` delivers its input.
void record_take(benchmark::State& state, MicPlayBackend& engine, std::uint64_t blocks,
                 const std::function<void()>& feed = {}) {
  if (auto started = engine.start_recording(); !started) {
    state.SkipWithError(started.error().c_str());
    return;
  }
  if (feed) feed();
  const auto deadline = Clock::now() + 10s;
  while (engine.meter().sequence < blocks && Clock::now() < deadline) std::this_thread::sleep_for(1ms);
}

// Release of the record control against the scripted device layer: the take
// stops, becomes the clip, and the first buffer of its loop is asked for.
void BM_ReleaseToLoopFake(benchmark::State& state) {
  const AudioDevice mic{"mic", "Mic", DeviceDirection::input};
  const AudioDevice speakers{"speakers", "Speakers", DeviceDirection::output};
  auto host = std::make_shared<FakeAudioHost>();
  host->add_device(mic, {{kChannels, kRate}, SampleFormat::i16});
  host->add_device(speakers, {{kChannels, kRate}, SampleFormat::f32});
  host->set_default(DeviceDirection::input, mic.id);
  host->set_default(DeviceDirection::output, speakers.id);
  MicPlayBackend engine(host);
  // 1.5 s, handed over at once: less than the capture ring holds.
  const std::vector<std::int16_t> take = tone_frames<std::int16_t>(kRate * 3 / 2);
  for (auto _ : state) {
    state.PauseTiming();
    const std::size_t input_index = host->stream_count();
    record_take(state, engine, 30,
                [&] { host->wait_for_stream(input_index, 1s)->push_input(std::span<const std::int16_t>(take)); });
    const std::size_t output_index = host->stream_count();
    state.ResumeTiming();
    auto clip = engine.stop_recording();
    auto played = engine.play_loop();
    if (!clip || !played) {
      state.SkipWithError("the take did not loop");
      break;
    }
    auto first = host->wait_for_stream(output_index, 1s)->pull_output<float>(1024);
    benchmark::DoNotOptimize(first);
  }
}
BENCHMARK(BM_ReleaseToLoopFake)->Unit(benchmark::kMillisecond)->Iterations(30);

// The same against the sound server (scripts/pulse-daemon): from the release
// until the first buffer of the loop has been handed to the server.
void BM_ReleaseToLoopServer(benchmark::State& state) {
  std::shared_ptr<AudioHost> host = make_pulse_host();
  if (!host->default_device(DeviceDirection::output) || !host->default_device(DeviceDirection::input)) {
    state.SkipWithError("no sound server reachable");
    return;
  }
  MicPlayBackend engine(host);
  for (auto _ : state) {
    record_take(state, engine, 10);  // half a second
    const auto released = Clock::now();
    auto clip = engine.stop_recording();
    auto played = engine.play_loop();
    if (!clip || !played) {
      state.SkipWithError("the take did not loop");
      break;
    }
    while (engine.playback_position().value_or(0ns) == 0ns && Clock::now() - released < 10s) std::this_thread::yield();
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - released).count());
    engine.stop_playback();
  }
}
BENCHMARK(BM_ReleaseToLoopServer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
}  // namespace tonwick

BENCHMARK_MAIN();
