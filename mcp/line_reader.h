#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tonwick::mcp {

// Where the server's input comes from: standard input in the program, a text in tests.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Up to `capacity` bytes into `buffer`; 0 at the end of input or on a read error.
  virtual std::size_t read_some(char* buffer, std::size_t capacity) = 0;
};

// Reads a file descriptor (blocking); interrupted reads are retried.
class FdByteSource final : public ByteSource {
 public:
  explicit FdByteSource(int fd) : fd_(fd) {}
  std::size_t read_some(char* buffer, std::size_t capacity) override;

 private:
  int fd_;
};

// Reads a fixed text, then reports the end of input.
class TextByteSource final : public ByteSource {
 public:
  explicit TextByteSource(std::string_view text) : rest_(text) {}
  std::size_t read_some(char* buffer, std::size_t capacity) override;

 private:
  std::string_view rest_;
};

// Splits input into lines through an 8 KiB buffer without ever holding more
// than `max_line_bytes` of one line: a longer line is handed out cut at that
// length, and the rest of it comes with the next read.
class LineReader {
 public:
  static constexpr std::size_t kBufferBytes = 8192;

  LineReader(ByteSource& source, std::size_t max_line_bytes) : source_(source), max_line_bytes_(max_line_bytes) {}

  // The bytes up to and including the next "\n", or fewer at the end of input or
  // at the length limit; nothing once the input has ended.
  std::optional<std::string> read_line();

 private:
  bool refill();

  ByteSource& source_;
  std::size_t max_line_bytes_;
  char buffer_[kBufferBytes];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool ended_ = false;
};

}  // namespace tonwick::mcp
