#pragma once

#include "util/byte_sink.h"

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tonwick {

// Replaces the file at `path` with `bytes` so that readers see either the old or
// the new content, never a part: the bytes go to ".<name>.<6 random letters or
// digits>" in the same folder, are flushed to disk (unless `sync_file` is off) and
// renamed over the target.
// On failure the temporary file is removed, the target is untouched, and the
// operating system's error text is returned.
struct AtomicWriteOptions {
  unsigned permissions = 0666;  // of the new file, before the umask
  // Flush the bytes to disk before the rename, so that a power loss leaves the old
  // or the new content. A file that is rewritten often and means nothing after a
  // restart (the bridge's heartbeat) skips it; readers still never see a part.
  bool sync_file = true;
  // Also flush the folder, so that the rename itself survives a power loss. Files
  // that lose their meaning when the processes end (the bridge's) skip it.
  bool sync_folder = true;
};
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path, std::string_view bytes,
                                                   const AtomicWriteOptions& options = {});

// The same with the bytes handed to the sink by `produce` while it runs: a large file is
// written out (and its flush to disk started) while the rest is still being produced.
std::expected<void, std::string> write_file_atomic_streamed(const std::filesystem::path& path,
                                                            const std::function<void(ByteSink&)>& produce,
                                                            const AtomicWriteOptions& options = {});

// The same in the folder open as `folder_fd`, reached through it: the temporary
// file and `name` are entries of that folder whatever its path leads to by now,
// and a link in place of the temporary file's name is not followed.
std::expected<void, std::string> write_file_atomic_at(int folder_fd, std::string_view name, std::string_view bytes,
                                                      const AtomicWriteOptions& options = {});
std::expected<void, std::string> write_file_atomic_streamed_at(int folder_fd, std::string_view name,
                                                               const std::function<void(ByteSink&)>& produce,
                                                               const AtomicWriteOptions& options = {});

// The target's name when `file_name` has the form of the temporary files above:
// ".", the target's name, ".", six letters or digits. Nothing for any other name.
std::optional<std::string_view> atomic_write_target(std::string_view file_name);

// Reads a whole file; the errno value on failure (os_error_text makes it readable).
std::expected<std::string, int> read_file(const std::filesystem::path& path);
// Reads the file `name` of the folder open as `folder_fd`; a link in its place is not followed (ELOOP).
std::expected<std::string, int> read_file_at(int folder_fd, std::string_view name);
// Reads the rest of an open file.
std::expected<std::string, int> read_whole(int fd);

}  // namespace tonwick
