#include "audio_convert/ffmpeg.h"

#include <mutex>

namespace tonwick::ffmpeg {

// Why 128 MiB: the import reads files of at most 64 MiB, so whatever FFmpeg
// takes out of a real file (a chunk, a packet, a sample table) fits twice over,
// and so do the muxers' tables of an export of many hours. Sizes that damaged
// or hostile headers claim (a metadata chunk or a sample table of gigabytes in
// a file of a few bytes) fail as an allocation error instead of taking the memory.
void prepare_library() {
  static std::once_flag once;
  std::call_once(once, [] {
    av_log_set_level(AV_LOG_QUIET);
    av_max_alloc(kMaxAllocationBytes);
  });
}

std::string error_text(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return text;
}

}  // namespace tonwick::ffmpeg
