/*
 * Lets FFmpeg read and write files that live in memory, through an AVIOContext with callbacks.
 * Each callback gets the reader or writer state as its opaque pointer and shares its position:
 * reads and writes advance it by the bytes copied, and seeks set it between 0 and the current
 * size.
 */
#include "audio_convert/memory_io.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace tonwick::ffmpeg {
namespace {

// The read buffer FFmpeg fills through the callbacks.
constexpr int kBufferBytes = 64 * 1024;

// New position for a seek request, or -1 when it leaves the file's range.
std::int64_t seek_target(std::int64_t position, std::int64_t size, std::int64_t offset, int whence) {
  std::int64_t base = 0;
  // AVSEEK_FORCE is a flag that may be combined with the origin, so it is masked out before the
  // comparison.
  switch (whence & ~AVSEEK_FORCE) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      base = position;
      break;
    case SEEK_END:
      base = size;
      break;
    default:
      return -1;
  }
  // The base is not negative, so only a large positive offset could overflow. With size 1000,
  // SEEK_END and -200 give 800.
  if (offset > std::numeric_limits<std::int64_t>::max() - base) return -1;
  const std::int64_t target = base + offset;
  return target < 0 ? -1 : target;
}

int read_packet(void* opaque, std::uint8_t* buffer, int size) {
  auto& reader = *static_cast<MemoryReader*>(opaque);
  const auto total = static_cast<std::int64_t>(reader.bytes.size());
  const std::int64_t left = total - std::min(reader.position, total);
  // FFmpeg expects the end of the data as AVERROR_EOF, not as a read of 0 bytes.
  if (left == 0) return AVERROR_EOF;
  const auto n = static_cast<int>(std::min<std::int64_t>(size, left));
  std::memcpy(buffer, reader.bytes.data() + reader.position, static_cast<std::size_t>(n));
  reader.position += n;
  return n;
}

int write_packet(void* opaque, std::uint8_t* buffer, int size) {
  auto& writer = *static_cast<MemoryWriter*>(opaque);
  const auto end = static_cast<std::size_t>(writer.position) + static_cast<std::size_t>(size);
  // Grows only past the end: 4 bytes written at position 4 of a 1000-byte file overwrite in place
  // and keep its length.
  if (end > writer.bytes.size()) writer.bytes.resize(end);
  std::memcpy(writer.bytes.data() + writer.position, buffer, static_cast<std::size_t>(size));
  writer.position += size;
  return size;
}

// Seeks stay inside the file: a reader finds nothing beyond its end, and the muxers only seek back.
template <typename File>
std::int64_t seek_file(void* opaque, std::int64_t offset, int whence) {
  auto& file = *static_cast<File*>(opaque);
  const auto size = static_cast<std::int64_t>(file.bytes.size());
  // A question for the size, which must not move the position.
  if (whence == AVSEEK_SIZE) return size;
  const std::int64_t target = seek_target(file.position, size, offset, whence);
  if (target < 0 || target > size) return AVERROR(EINVAL);
  file.position = target;
  return target;
}

IoContext make_context(void* opaque, bool writable, int (*read)(void*, std::uint8_t*, int),
                       int (*write)(void*, std::uint8_t*, int), std::int64_t (*seek)(void*, std::int64_t, int)) {
  auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
  if (buffer == nullptr) return nullptr;
  AVIOContext* context = avio_alloc_context(buffer, kBufferBytes, writable ? 1 : 0, opaque, read, write, seek);
  // The context takes over the buffer only when it is made.
  if (context == nullptr) av_free(buffer);
  return IoContext(context);
}

}  // namespace

IoContext open_memory_reader(MemoryReader& reader) {
  return make_context(&reader, false, read_packet, nullptr, seek_file<MemoryReader>);
}

IoContext open_memory_writer(MemoryWriter& writer) {
  return make_context(&writer, true, nullptr, write_packet, seek_file<MemoryWriter>);
}

}  // namespace tonwick::ffmpeg
