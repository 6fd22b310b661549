#pragma once

#include "audio_convert/ffmpeg.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tonwick::ffmpeg {

// Seekable in-memory files behind FFmpeg's I/O layer. The state object must
// outlive the context made for it.
struct MemoryReader {
  std::string_view bytes;
  std::int64_t position = 0;
};

struct MemoryWriter {
  std::string bytes;
  std::int64_t position = 0;
};

// Null when FFmpeg cannot allocate.
IoContext open_memory_reader(MemoryReader& reader);
IoContext open_memory_writer(MemoryWriter& writer);

}  // namespace tonwick::ffmpeg
