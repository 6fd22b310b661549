#include "audio_convert/import_file.h"

#include "audio_convert/huge_pages.h"
#include "util/file_descriptor.h"
#include "util/os_error.h"
#include "util/work_abandoned.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tonwick {
namespace {

// What one read asks for: a slow disk still answers a stop request within a fraction of a second.
constexpr std::size_t kReadChunkBytes = std::size_t{4} << 20;

enum class Read { complete, failed, abandoned };

struct ReadResult {
  ssize_t got;
  int error;
};

// Appends to `bytes`, within its capacity and without clearing the room first, what one read gives.
ReadResult read_some(int fd, std::string& bytes) {
  const std::size_t filled = bytes.size();
  ReadResult result{0, 0};
  bytes.resize_and_overwrite(bytes.capacity(), [&](char* data, std::size_t room) {
    result.got = ::read(fd, data + filled, std::min(room - filled, kReadChunkBytes));
    result.error = errno;
    return filled + static_cast<std::size_t>(std::max<ssize_t>(result.got, 0));
  });
  return result;
}

// Reads the rest of the file into `bytes`. A file that has grown meanwhile is
// read on, but not much further than `limit`; errno is set on failure.
Read read_into(int fd, std::string& bytes, std::size_t limit, const std::stop_token& stop) {
  while (bytes.size() <= limit) {
    if (stop.stop_requested()) return Read::abandoned;
    if (bytes.size() == bytes.capacity()) bytes.reserve(std::min(limit + 1, 2 * bytes.capacity()));
    const ReadResult result = read_some(fd, bytes);
    if (result.got == 0) return Read::complete;
    if (result.got < 0 && result.error != EINTR) {
      errno = result.error;
      return Read::failed;
    }
  }
  return Read::complete;
}

}  // namespace

std::expected<std::string, std::string> read_import_file(const std::filesystem::path& path, std::stop_token stop) {
  if (stop.stop_requested()) return work_abandoned();
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::unexpected(os_error_text(error.value()));
  if (size > kMaxImportBytes) return std::unexpected("audio_too_large");
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::unexpected(last_os_error_text());
  // Straight into the result; a file that has grown past the limit since its size was read is refused too.
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size) + 1);
  advise_huge_pages(bytes.data(), bytes.capacity());
  const Read read = read_into(file.get(), bytes, kMaxImportBytes, stop);
  if (read == Read::abandoned) return work_abandoned();
  if (read == Read::failed) return std::unexpected(last_os_error_text());
  if (bytes.size() > kMaxImportBytes) return std::unexpected("audio_too_large");
  return bytes;
}

}  // namespace tonwick
