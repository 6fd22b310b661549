// Decodes one audio file the way the import does and prints what came out, so
// that the whole process (time and peak memory) can be set beside a command-line
// decoder of the same file, e.g.
//   /usr/bin/time -v build/release/bench/decode_import_file speech.mp3
//   /usr/bin/time -v ffmpeg -v error -i speech.mp3 -f s16le -ac 1 -ar 48000 -y /dev/null
// The extension hint is the text after the file name's last full stop. It also
// prints the decoding's own wall time (as `ffmpeg -benchmark` prints its rtime)
// and how much the peak memory grew while decoding, beside the size of the
// decoded samples: the memory the decoding itself takes.

#include "audio_convert/import_decoding.h"
#include "audio_convert/import_file.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>

namespace {

long peak_kib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: decode_import_file FILE\n");
    return 2;
  }
  const std::filesystem::path path(argv[1]);
  auto bytes = tonwick::read_import_file(path);
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().c_str());
    return 1;
  }
  const std::string extension = path.has_extension() ? path.extension().string().substr(1) : std::string();
  const long peak_before = peak_kib();
  const auto start = std::chrono::steady_clock::now();
  const auto pcm = tonwick::decode_audio_file(*bytes, extension);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  const long peak_after = peak_kib();
  if (!pcm) {
    std::fprintf(stderr, "%s\n", pcm.error().c_str());
    return 1;
  }
  const double sample_mib = static_cast<double>(pcm->samples.size()) * 2 / (1 << 20);
  const double growth_mib = static_cast<double>(peak_after - peak_before) / 1024;
  std::printf("%zu samples, %u Hz, %u channels: %.1f MiB in %.3f s; peak memory grew by %.1f MiB (%.2fx)\n",
              pcm->samples.size(), pcm->sample_rate, static_cast<unsigned>(pcm->channels), sample_mib, seconds.count(),
              growth_mib, growth_mib / sample_mib);
  return 0;
}
