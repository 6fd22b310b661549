/*
 * Replaces files by writing a randomly named sibling and renaming it over the target, and reads
 * whole files into strings. Every write ends up in write_file_atomic_streamed_at: the path
 * versions open the parent folder first, and the versions taking bytes wrap them in a producer
 * that makes one write. The order there is fixed: produce, check the sink's error, fsync, close,
 * rename, flush the folder. read_file and read_file_at open a file and share read_whole.
 */
#include "util/atomic_file.h"

#include "util/file_descriptor.h"
#include "util/os_error.h"
#include "util/random.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <optional>

namespace tonwick {
namespace {

// Shared by random_suffix and atomic_write_target, so a change here also changes which temporary
// names are recognised.
constexpr std::string_view kNameCharacters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kSuffixLength = 6;

std::string random_suffix() {
  std::array<std::uint8_t, kSuffixLength> bytes;
  fill_random_bytes(bytes);
  std::string suffix;
  // The remainder picks one of 62 characters: byte 200 gives 200 % 62 = 14, which is 'O'.
  for (const std::uint8_t byte : bytes) suffix.push_back(kNameCharacters[byte % kNameCharacters.size()]);
  return suffix;
}

// Writes to the temporary file and starts its flush to disk every few megabytes, so
// that the final fsync finds little left to do.
class TemporaryFileSink final : public ByteSink {
 public:
  explicit TemporaryFileSink(int fd) : fd_(fd) {}

  void write(std::string_view bytes) override {
    // After a failed write the file is incomplete, so later pieces are dropped. The first error
    // stays for the caller to read, because produce returns nothing.
    if (error_) return;
    if (!write_all(fd_, bytes)) {
      error_ = last_os_error_text();
      return;
    }
    written_ += static_cast<off_t>(bytes.size());
    // The step is 4 MiB. With pieces of 3 MiB, the first only counts up; the second brings the
    // pending range to 6 MiB and starts the flush of all of it.
    if (written_ - flush_started_ >= kFlushStep) {
      ::sync_file_range(fd_, flush_started_, written_ - flush_started_, SYNC_FILE_RANGE_WRITE);
      flush_started_ = written_;
    }
  }

  const std::optional<std::string>& error() const { return error_; }

 private:
  static constexpr off_t kFlushStep = 4 << 20;

  int fd_;
  std::optional<std::string> error_;
  off_t written_ = 0;
  off_t flush_started_ = 0;
};

}  // namespace

std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   const AtomicWriteOptions& options) {
  return write_file_atomic_streamed(path, [bytes](ByteSink& sink) { sink.write(bytes); }, options);
}

std::expected<void, std::string> write_file_atomic_streamed(const std::filesystem::path& path,
                                                            const std::function<void(ByteSink&)>& produce,
                                                            const AtomicWriteOptions& options) {
  // A bare name such as "a.txt" has no parent path, and its folder is the current one.
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  FileDescriptor folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd.valid()) return std::unexpected(last_os_error_text());
  return write_file_atomic_streamed_at(folder_fd.get(), path.filename().native(), produce, options);
}

std::expected<void, std::string> write_file_atomic_at(int folder_fd, std::string_view name, std::string_view bytes,
                                                      const AtomicWriteOptions& options) {
  return write_file_atomic_streamed_at(folder_fd, name, [bytes](ByteSink& sink) { sink.write(bytes); }, options);
}

std::expected<void, std::string> write_file_atomic_streamed_at(int folder_fd, std::string_view name,
                                                               const std::function<void(ByteSink&)>& produce,
                                                               const AtomicWriteOptions& options) {
  const std::string target(name);
  const std::string prefix = "." + target + ".";
  std::string temporary;
  int fd = -1;
  // O_EXCL makes the open fail when the name is taken, so an existing entry is never reused. Only
  // that case draws a new suffix; other errors end the loop.
  do {
    temporary = prefix + random_suffix();
    fd = ::openat(folder_fd, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  options.permissions);
  } while (fd < 0 && errno == EEXIST);
  if (fd < 0) return std::unexpected(last_os_error_text());

  FileDescriptor file(fd);
  // The text comes in by value, so it is taken from errno before close and unlinkat can change it.
  const auto fail = [&](std::string text) {
    file.close();
    ::unlinkat(folder_fd, temporary.c_str(), 0);
    return std::unexpected(std::move(text));
  };
  TemporaryFileSink sink(file.get());
  produce(sink);
  if (sink.error()) return fail(*sink.error());
  if (options.sync_file && ::fsync(file.get()) != 0) return fail(last_os_error_text());
  // A delayed write error can still surface at close, so it is checked while the target holds its
  // old content.
  if (!file.close()) return fail(last_os_error_text());
  if (::renameat(folder_fd, temporary.c_str(), folder_fd, target.c_str()) != 0) return fail(last_os_error_text());
  // Makes the rename itself durable; a failure here does not undo the replacement.
  if (options.sync_folder) ::fsync(folder_fd);
  return {};
}

// In ".cfg.Ab3dE9", 11 characters long, the last six pass, index 4 is a dot and substr(1, 3)
// yields "cfg". The result is a view into `file_name` and must not outlive its characters.
std::optional<std::string_view> atomic_write_target(std::string_view file_name) {
  // "." + at least one character of the target + "." + the suffix.
  if (file_name.size() < kSuffixLength + 3 || !file_name.starts_with('.')) return std::nullopt;
  const std::string_view suffix = file_name.substr(file_name.size() - kSuffixLength);
  if (suffix.find_first_not_of(kNameCharacters) != std::string_view::npos) return std::nullopt;
  if (file_name[file_name.size() - kSuffixLength - 1] != '.') return std::nullopt;
  return file_name.substr(1, file_name.size() - kSuffixLength - 2);
}

std::expected<std::string, int> read_file(const std::filesystem::path& path) {
  FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.valid()) return std::unexpected(errno);
  return read_whole(file.get());
}

std::expected<std::string, int> read_file_at(int folder_fd, std::string_view name) {
  FileDescriptor file(::openat(folder_fd, std::string(name).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file.valid()) return std::unexpected(errno);
  return read_whole(file.get());
}

std::expected<std::string, int> read_whole(int fd) {
  std::string contents;
  struct stat info {};
  // The size is only a hint for the reservation. The loop below reads until end of file, so a file
  // that grows or reports size 0 is still read whole.
  if (::fstat(fd, &info) == 0 && info.st_size > 0) {
    contents.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[1 << 16];
  while (true) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    if (got == 0) break;
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  return contents;
}

}  // namespace tonwick
