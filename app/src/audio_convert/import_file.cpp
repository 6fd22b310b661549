#include "audio_convert/import_file.h"

#include "audio_convert/huge_pages.h"
#include "util/file_descriptor.h"
#include "util/os_error.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tonwick {
namespace {

// Reads the whole file into `bytes`, whose size is the expected length plus
// one. A file that has grown meanwhile is read on, but not much further than `limit`.
bool read_into(int fd, std::string& bytes, std::size_t limit) {
  std::size_t filled = 0;
  while (true) {
    if (filled == bytes.size()) {
      if (filled > limit) break;
      bytes.resize(std::min(limit + 1, filled * 2));
    }
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return true;
}

}  // namespace

std::expected<std::string, std::string> read_import_file(const std::filesystem::path& path) {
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
  bytes.resize(static_cast<std::size_t>(size) + 1);
  if (!read_into(file.get(), bytes, kMaxImportBytes)) return std::unexpected(last_os_error_text());
  if (bytes.size() > kMaxImportBytes) return std::unexpected("audio_too_large");
  return bytes;
}

}  // namespace tonwick
