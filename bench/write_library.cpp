// Lays down a library like a long-time user's in a data folder, for measuring
// the desktop program by hand:  bench_write_library LOCALAPPDATA [TAKES [PLAYABLE]]
// (the library goes to LOCALAPPDATA/Tonwick; takes default to 1000). The first
// PLAYABLE takes (none by default) get audio files, a five-second tone each, and
// belong to the first session, which is shared; an assistant is then let in
// (twk-mcp), so that it may compare them.

#include "audio/wav.h"
#include "bench_library.h"
#include "util/atomic_file.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr std::uint32_t kToneRate = 48000;

std::vector<std::int16_t> five_second_tone(double hertz) {
  std::vector<std::int16_t> samples(5 * kToneRate);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::int16_t>(6000 * std::sin(2 * std::numbers::pi * hertz * i / kToneRate));
  }
  return samples;
}

std::expected<void, std::string> make_playable(tonwick::Store& store, int playable) {
  if (playable > 0 && store.db.sessions.empty()) return std::unexpected("the library has no session");
  if (playable > 0) store.db.permissions.enabled = true;
  for (int i = 0; i < playable; ++i) {
    tonwick::Json& take = store.db.recordings[static_cast<std::size_t>(i)];
    take["session_id"] = store.db.sessions.front()["id"];
    auto wav = tonwick::encode_wav_pcm16(1, kToneRate, five_second_tone(220.0 + 20.0 * i));
    if (!wav) return std::unexpected(wav.error());
    auto path = store.take_audio_path(take["id"].get<std::string>());
    if (!path) return std::unexpected(path.error());
    if (auto written = tonwick::write_file_atomic(*path, *wav); !written) return written;
  }
  return {};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: %s LOCALAPPDATA [TAKES [PLAYABLE]]\n", argv[0]);
    return 2;
  }
  const int takes = argc >= 3 ? std::stoi(argv[2]) : 1000;
  const int playable = argc == 4 ? std::stoi(argv[3]) : 0;
  if (playable < 0 || playable > takes) {
    std::fprintf(stderr, "PLAYABLE must be between 0 and TAKES\n");
    return 2;
  }
  auto store = tonwick::Store::open(std::filesystem::path(argv[1]) / "Tonwick");
  if (!store) {
    std::fprintf(stderr, "cannot open the library: %s\n", store.error().c_str());
    return 1;
  }
  tonwick::fill_library(*store, takes);
  if (auto made = make_playable(*store, playable); !made) {
    std::fprintf(stderr, "cannot write the playable takes: %s\n", made.error().c_str());
    return 1;
  }
  if (auto saved = store->save(); !saved) {
    std::fprintf(stderr, "cannot save the library: %s\n", saved.error().c_str());
    return 1;
  }
  return 0;
}
