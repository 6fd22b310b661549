#include "recording_backup/chunked_digest.h"

#include "util/os_error.h"
#include "util/work_abandoned.h"

#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tonwick {
namespace {

// Small enough that a chunk is still in the processor's cache when it is written
// after being digested (larger chunks measured slower), and a take file is never
// held whole in memory.
constexpr std::size_t kChunkBytes = 65536;

}  // namespace

std::expected<void, std::string> digest_chunks(int fd, Sha256& digest, const ChunkSink& sink,
                                               const std::stop_token& stop) {
  const auto buffer = std::make_unique_for_overwrite<char[]>(kChunkBytes);
  while (true) {
    if (stop.stop_requested()) return work_abandoned();
    const ssize_t got = ::read(fd, buffer.get(), kChunkBytes);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(last_os_error_text());
    }
    if (got == 0) return {};
    const std::string_view chunk(buffer.get(), static_cast<std::size_t>(got));
    digest.update(chunk);
    if (sink && !sink(chunk)) return std::unexpected(last_os_error_text());
  }
}

}  // namespace tonwick
