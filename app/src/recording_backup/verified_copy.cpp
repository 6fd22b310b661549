#include "recording_backup/verified_copy.h"

#include "recording_backup/chunked_digest.h"
#include "recording_backup/ordered_jobs.h"
#include "util/atomic_file.h"
#include "util/digest.h"
#include "util/file_descriptor.h"
#include "util/folder_removal.h"
#include "util/os_error.h"
#include "util/work_abandoned.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLinkNotAllowed = "backup_link_not_allowed";
constexpr std::string_view kVerificationFailed = "backup_verification_failed";
// Take files copied at once: while one waits for the disk, the others digest.
constexpr int kFileCopyThreads = 4;
// Written bytes after which the disk is set to work on them.
constexpr off_t kWritebackBytes = off_t{1} << 20;

std::unexpected<std::string> os_failure() { return std::unexpected(last_os_error_text()); }

std::expected<BackupPathKind, std::string> kind_of(const struct stat& info) {
  if (S_ISLNK(info.st_mode)) return std::unexpected(std::string(kLinkNotAllowed));
  if (S_ISDIR(info.st_mode)) return BackupPathKind::directory;
  if (S_ISREG(info.st_mode)) return BackupPathKind::regular_file;
  return BackupPathKind::other;
}

bool has_wav_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;  // ".wav" is a name, not an extension
  const std::string_view extension = name.substr(dot + 1);
  if (extension.size() != 3) return false;
  constexpr std::string_view kWav = "wav";
  for (std::size_t i = 0; i < 3; ++i) {
    const char c = extension[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != kWav[i]) return false;
  }
  return true;
}

// Creates `path` as a new file and lets `write` fill it; flushed to disk and closed.
template <typename Write>
std::expected<void, std::string> create_new_file(const fs::path& path, Write&& write) {
  FileDescriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!out.valid()) return os_failure();
  if (auto written = write(out.get()); !written) return written;
  if (::fsync(out.get()) != 0) return os_failure();
  if (!out.close()) return os_failure();
  return {};
}

// A sink that writes each chunk to `out`, the file `path`, and has the disk start on
// every further mebibyte as soon as it is written, so that the flush finds little left
// to do and the disk works while the rest of the file is digested.
ChunkSink writing_to(int out, const fs::path& path, const BackupHooks& hooks) {
  return [out, &path, &hooks, written = off_t{0}, started = off_t{0}](std::string_view chunk) mutable {
    if (!write_all(out, chunk)) return false;
    written += static_cast<off_t>(chunk.size());
    if (written - started >= kWritebackBytes) {
      // Only a head start: the flush that follows reports any failure to write.
      ::sync_file_range(out, started, written - started, SYNC_FILE_RANGE_WRITE);
      started = written;
    }
    if (hooks.after_chunk) hooks.after_chunk(path);
    return true;
  };
}

// The steps of one take file: copy it into the new file `destination` while taking
// the SHA-256 of the bytes written, flush and close the copy, read it back and
// compare the two digests.
std::expected<void, std::string> copy_file_verified(const FileDescriptor& source, const fs::path& destination,
                                                    const BackupHooks& hooks, const std::stop_token& stop) {
  if (stop.stop_requested()) return work_abandoned();
  ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256 written;
  auto created = create_new_file(destination, [&](int out) {
    return digest_chunks(source.get(), written, writing_to(out, destination, hooks), stop);
  });
  if (!created) return created;
  if (hooks.before_read_back) hooks.before_read_back(destination);

  const FileDescriptor in(::open(destination.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.valid()) return os_failure();
  ::posix_fadvise(in.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
  Sha256 read_back;
  if (auto read = digest_chunks(in.get(), read_back, nullptr, stop); !read) return read;
  if (written.finish_hex() != read_back.finish_hex()) return std::unexpected(std::string(kVerificationFailed));
  return {};
}

// The path without its "." components and empty ones (from a trailing or doubled
// separator): "link/." and "link/" name what a link "link" points to, so they are
// looked at as "link" itself. ".." is left to the system: "link/.." is the folder
// above the link's target, which dropping "link/.." would not name.
fs::path without_dot_components(const fs::path& path) {
  if (path.empty()) return path;
  fs::path kept;
  for (const fs::path& part : path) {
    if (!part.empty() && part != ".") kept /= part;
  }
  return kept.empty() ? fs::path(".") : kept;
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// What a copy looks at besides the folders: the test hooks, the file copies under way
// and the stop. The hooks and the stop outlive the file copies.
struct CopyRun {
  const BackupHooks& hooks;
  OrderedJobs& file_copies;
  const std::stop_token& stop;
};

// Copies the entries of `folder` into the existing folder `destination`. Entries are
// reached through the open folder, never by path, so a folder swapped for a link
// after it was checked is not followed.
std::expected<void, std::string> copy_entries(FileDescriptor folder, const fs::path& source,
                                              const fs::path& destination, const CopyRun& run) {
  std::unique_ptr<DIR, CloseDir> listing(::fdopendir(folder.get()));
  if (!listing) return os_failure();
  folder.release();  // now owned by the listing
  const int folder_fd = ::dirfd(listing.get());

  while (true) {
    if (run.stop.stop_requested()) return work_abandoned();
    errno = 0;
    const dirent* entry = ::readdir(listing.get());
    if (entry == nullptr) {
      if (errno != 0) return os_failure();
      return {};
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;

    struct stat info {};
    if (::fstatat(folder_fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) return os_failure();
    const auto kind = kind_of(info);
    if (!kind) return std::unexpected(kind.error());

    if (*kind == BackupPathKind::directory) {
      FileDescriptor child(::openat(folder_fd, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!child.valid()) return os_failure();
      if (::mkdir((destination / name).c_str(), 0777) != 0) return os_failure();
      auto copied = copy_entries(std::move(child), source / name, destination / name, run);
      if (!copied) return copied;
    } else if (*kind == BackupPathKind::regular_file && has_wav_extension(name)) {
      if (run.hooks.before_copy) run.hooks.before_copy(source / name);
      FileDescriptor file(::openat(folder_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
      if (!file.valid()) return os_failure();
      auto queued = run.file_copies.submit(
          [file = std::move(file), target = destination / name, &hooks = run.hooks, &stop = run.stop] {
            return copy_file_verified(file, target, hooks, stop);
          });
      if (!queued) return queued;
    }
  }
}

// Copies the entries of `folder` into `destination`, which was just made for them, and
// waits for every file copy to end.
std::expected<void, std::string> copy_into_new_folder(FileDescriptor folder, const fs::path& source,
                                                      const fs::path& destination, const BackupHooks& hooks,
                                                      const std::stop_token& stop) {
  OrderedJobs file_copies(kFileCopyThreads, kFileCopyThreads);
  const auto listed = copy_entries(std::move(folder), source, destination, {hooks, file_copies, stop});
  // A file copy still under way was started before whatever stopped the listing.
  if (auto copied = file_copies.finish(); !copied) return copied;
  return listed;
}

}  // namespace

std::expected<BackupPathKind, std::string> backup_path_metadata(const fs::path& path) {
  const fs::path entry = without_dot_components(path);
  struct stat info {};
  if (::lstat(entry.c_str(), &info) != 0) return os_failure();
  return kind_of(info);
}

std::expected<void, std::string> write_verified_file(const fs::path& path, std::string_view bytes,
                                                     const BackupHooks& hooks, std::stop_token stop) {
  if (stop.stop_requested()) return work_abandoned();
  auto created = create_new_file(path, [bytes](int out) -> std::expected<void, std::string> {
    if (!write_all(out, bytes)) return os_failure();
    return {};
  });
  if (!created) return created;
  if (hooks.before_read_back) hooks.before_read_back(path);
  auto read_back = read_file(path);
  if (!read_back) return std::unexpected(os_error_text(read_back.error()));
  if (*read_back != bytes) return std::unexpected(std::string(kVerificationFailed));
  return {};
}

std::expected<void, std::string> copy_verified(const fs::path& source, const fs::path& destination,
                                               const BackupHooks& hooks, std::stop_token stop) {
  if (stop.stop_requested()) return work_abandoned();
  const auto kind = backup_path_metadata(source);
  if (!kind) return std::unexpected(kind.error());
  if (*kind != BackupPathKind::directory) return std::unexpected(std::string("backup_audio_not_directory"));
  FileDescriptor folder(::open(source.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return os_failure();
  if (::mkdir(destination.c_str(), 0777) != 0) return os_failure();
  const auto copied = copy_into_new_folder(std::move(folder), source, destination, hooks, stop);
  if (copied || !stop.stop_requested()) return copied;
  remove_folder_tree(destination);
  return work_abandoned();
}

}  // namespace tonwick
