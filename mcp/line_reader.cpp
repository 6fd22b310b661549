/*
 * Turns a byte stream into length-limited lines. read_line() copies spans out of the buffer and
 * calls refill() only once that is used up, so bytes behind a newline wait there for the next
 * call.
 */
#include "mcp/line_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tonwick::mcp {

std::size_t FdByteSource::read_some(char* buffer, std::size_t capacity) {
  while (true) {
    const ssize_t got = ::read(fd_, buffer, capacity);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR) return 0;
  }
}

std::size_t TextByteSource::read_some(char* buffer, std::size_t capacity) {
  const std::size_t count = std::min(capacity, rest_.size());
  std::memcpy(buffer, rest_.data(), count);
  rest_.remove_prefix(count);
  return count;
}

bool LineReader::refill() {
  // A source that has reported 0 is not read again.
  if (ended_) return false;
  begin_ = 0;
  end_ = source_.read_some(buffer_, sizeof buffer_);
  ended_ = end_ == 0;
  return !ended_;
}

std::optional<std::string> LineReader::read_line() {
  std::string line;
  while (line.size() < max_line_bytes_) {
    if (begin_ == end_ && !refill()) break;
    // With a limit of 10 and 8 bytes already in the line, only 2 are searched; a newline in third
    // place is left for the next call.
    const std::size_t wanted = std::min(end_ - begin_, max_line_bytes_ - line.size());
    const char* start = buffer_ + begin_;
    const char* newline = static_cast<const char*>(std::memchr(start, '\n', wanted));
    const std::size_t taken = newline ? static_cast<std::size_t>(newline - start) + 1 : wanted;
    line.append(start, taken);
    begin_ += taken;
    if (newline) break;
  }
  if (line.empty()) return std::nullopt;
  return line;
}

}  // namespace tonwick::mcp
