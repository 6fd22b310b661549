/*
 * Closes an owned descriptor at most once and writes whole buffers across partial writes.
 */
#include "util/file_descriptor.h"

#include <unistd.h>

#include <cerrno>

namespace tonwick {

bool FileDescriptor::close() {
  if (fd_ < 0) return true;
  const int result = ::close(fd_);
  // Cleared even when close fails, so the destructor does not close a number the system may have
  // reused.
  fd_ = -1;
  return result == 0;
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace tonwick
