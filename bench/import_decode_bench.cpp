/*
 * Measures how long decode_audio_file takes on MP3 and FLAC bytes held in memory. Each run
 * synthesises a signal, encodes it once, then decodes the same bytes repeatedly, so synthesis and
 * encoding stay out of the timed loop.
 */
#include "audio_convert/export_conversion.h"
#include "audio_convert/import_decoding.h"
#include "util/atomic_file.h"

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>

namespace tonwick {
namespace {

constexpr std::uint32_t kRate = 48000;

// Speech-like audio at 48 kHz mono: a voice gliding between 100 and 250 Hz
// with overtones, in syllables of about 200 ms, over a little noise.
PcmAudio speech_like(double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  PcmAudio pcm{.samples = std::vector<std::int16_t>(frames), .sample_rate = kRate, .channels = 1};
  double phase = 0.0;
  std::uint32_t noise = 12345;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The phase is summed step by step because the frequency changes; computing it as frequency
    // times t would bend the pitch away from the intended 100 to 250 Hz.
    phase += 2.0 * std::numbers::pi * (175.0 + 75.0 * std::sin(0.5 * t)) / kRate;
    // Only the positive half of a 2.5 Hz sine passes: 0.2 s of voice, then 0.2 s of hiss alone.
    const double syllable = std::max(0.0, std::sin(std::numbers::pi * 5.0 * t));
    // Unsigned wraparound is part of the generator, and the fixed seed repeats the same noise in
    // every run.
    noise = noise * 1664525u + 1013904223u;
    const double hiss = (static_cast<double>(noise >> 8) / (1 << 24) - 0.5) * 0.02;
    const double voice = 0.5 * std::sin(phase) + 0.2 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase);
    // The peak is below 0.8 + 0.01, or about 26,541 after scaling, so the cast cannot overflow 16
    // bits.
    pcm.samples[i] = static_cast<std::int16_t>((syllable * voice + hiss) * 32767.0);
  }
  return pcm;
}

// The bytes of `pcm` exported as an MP3 of about 128 kbit/s, or as FLAC.
std::string encoded(const PcmAudio& pcm, AudioFileFormat format) {
  if (format == AudioFileFormat::flac) return encode_flac_bytes(pcm).value();
  // The MP3 conversion writes to a path, so its bytes take a detour through a file; the process id
  // keeps simultaneous runs apart.
  const auto path = std::filesystem::temp_directory_path() / ("tonwick-bench-" + std::to_string(::getpid()) + ".mp3");
  convert_audio(pcm, format, path).value();
  std::string bytes = read_file(path).value();
  std::filesystem::remove(path);
  return bytes;
}

void decode(benchmark::State& state, AudioFileFormat format, const char* extension) {
  const double seconds = static_cast<double>(state.range(0));
  const std::string bytes = encoded(speech_like(seconds), format);
  std::size_t samples = 0;
  for (auto _ : state) {
    auto pcm = decode_audio_file(bytes, extension);
    if (!pcm) state.SkipWithError(pcm.error().c_str());
    // A failed decode has no samples to read and counts as 0.
    samples = pcm ? pcm->samples.size() : 0;
    benchmark::DoNotOptimize(pcm);
  }
  state.SetLabel(std::to_string(state.range(0)) + " s " + extension + ", " + std::to_string(bytes.size() / 1024) +
                 " KiB in, " + std::to_string(samples * 2 / 1024) + " KiB out");
}

void BM_DecodeMp3(benchmark::State& state) { decode(state, AudioFileFormat::mp3, "mp3"); }
void BM_DecodeFlac(benchmark::State& state) { decode(state, AudioFileFormat::flac, "flac"); }
// The arguments are seconds of audio. Two lengths let a fixed cost per file be told from the cost
// per second.
BENCHMARK(BM_DecodeMp3)->Arg(10)->Arg(600)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeFlac)->Arg(600)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tonwick

BENCHMARK_MAIN();
