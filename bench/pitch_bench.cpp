/*
 * Measures analyze_take_pitch on a synthetic WAV file, with the file reading included in the time.
 * The take is written to the temporary folder before the timed loop and removed after it, since
 * each iteration opens the same path again.
 */
#include "audio/wav.h"
#include "voice_pitch/take_contour.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numbers>

namespace tonwick {
namespace {

// A voiced take at 48 kHz: a tone gliding between 100 and 250 Hz with two
// overtones, so every window runs the whole estimator.
std::filesystem::path make_take(double seconds) {
  constexpr std::uint32_t rate = 48000;
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<std::int16_t> samples(frames);
  double phase = 0.0;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    phase += 2.0 * std::numbers::pi * (175.0 + 75.0 * std::sin(0.5 * t)) / rate;
    const double v = 0.5 * std::sin(phase) + 0.2 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase);
    // The three partials add up to at most 0.8, about 26,213 after scaling, so the cast stays
    // within 16 bits.
    samples[i] = static_cast<std::int16_t>(v * 32767.0);
  }
  // The length is part of the name, so the 30 s and 600 s takes of one process get different
  // files.
  const auto path = std::filesystem::temp_directory_path() /
                    ("tonwick-bench-" + std::to_string(::getpid()) + "-" + std::to_string(seconds) + ".wav");
  const std::string bytes = encode_wav_pcm16(1, rate, samples).value();
  // The temporary stream closes at the end of this statement, which flushes the file before its
  // path is returned.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

void BM_AnalyzeTakePitch(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  const auto path = make_take(seconds);
  for (auto _ : state) {
    PitchAnalyzer analyzer;  // a fresh cache: every run reads the file
    auto contour = analyze_take_pitch(analyzer, path, "bench");
    if (!contour) state.SkipWithError(contour.error().c_str());
    benchmark::DoNotOptimize(contour);
  }
  std::filesystem::remove(path);
  state.SetLabel(std::to_string(state.range(0)) + " s take");
}
BENCHMARK(BM_AnalyzeTakePitch)->Arg(30)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonwick

BENCHMARK_MAIN();
