#pragma once

#include "test_support/audio_fixtures.h"

#include <cstdint>
#include <string>

namespace tonwick::testing {

struct Sine {
  int hertz = 440;
  double seconds = 1.0;
  std::uint32_t rate = 44100;
  int channels = 1;
};

// A file `name` in `dir` that ffmpeg makes of its sine source with the output `options`; its bytes.
inline std::string ffmpeg_sine_file(const TempDir& dir, const std::string& name, const std::string& options,
                                    const Sine& sine = {}) {
  run_tool("ffmpeg -nostdin -loglevel error -y -f lavfi -i 'sine=frequency=" + std::to_string(sine.hertz) +
           ":sample_rate=" + std::to_string(sine.rate) + ":duration=" + std::to_string(sine.seconds) + "' -ac " +
           std::to_string(sine.channels) + " " + options + " " + dir.quoted(name));
  return read_bytes(dir / name);
}

}  // namespace tonwick::testing
