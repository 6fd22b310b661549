#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tonwick {

// Points where tests step in between two file operations of a backup.
struct BackupHooks {
  // A take file's source path, just before the file is opened for copying.
  std::function<void(const std::filesystem::path&)> before_copy;
  // A take file's copy, after each chunk was written to it; on the threads that copy them.
  std::function<void(const std::filesystem::path&)> after_chunk;
  // A written file's path, after it was flushed and closed and before it is read back.
  // For take files it is called on the threads that copy them, several at once.
  std::function<void(const std::filesystem::path&)> before_read_back;
};

enum class BackupPathKind { directory, regular_file, other };

// What a path is, read without following a symbolic link: a link gives
// "backup_link_not_allowed", an I/O failure the operating system's error text.
// "." components and trailing separators are left out first, so "link/." is a link.
std::expected<BackupPathKind, std::string> backup_path_metadata(const std::filesystem::path& path);

// Creates `path` as a new file holding `bytes`, flushed to disk, then reads it back:
// "backup_verification_failed" when it differs, the system's error text on I/O failure,
// kWorkAbandoned (util/work_abandoned.h) without writing when `stop` was triggered.
std::expected<void, std::string> write_verified_file(const std::filesystem::path& path, std::string_view bytes,
                                                     const BackupHooks& hooks = {}, std::stop_token stop = {});

// Creates `destination` as a new folder and copies into it every sub-folder of
// `source` and every regular file whose extension is "wav" in any letter case,
// each file read once in 64 KiB chunks, the SHA-256 of the bytes written taken on
// the way and compared with the SHA-256 of the copy read back after it was flushed
// to disk. A few files are copied at once, each through its own steps in that order;
// the failure given is the first one in listing order, as if they had been copied
// one after the other.
// A symbolic link anywhere below `source` fails the copy with "backup_link_not_allowed";
// `source` not being a folder gives "backup_audio_not_directory".
// A `stop` triggered before the copy is complete gives kWorkAbandoned (util/work_abandoned.h):
// every file copy looks at it before each chunk, and once all have ended, `destination`
// is removed with what was copied into it.
std::expected<void, std::string> copy_verified(const std::filesystem::path& source,
                                               const std::filesystem::path& destination,
                                               const BackupHooks& hooks = {}, std::stop_token stop = {});

}  // namespace tonwick
