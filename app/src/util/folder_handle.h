#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace tonwick {

class FileDescriptor;

// A folder opened once and then reached through its handle: the files inside
// are opened, written, renamed and removed relative to it (openat and friends),
// so that a rename of the folder, or a link put in its place, after it was
// opened does not change where they go. Copies share one handle.
class FolderHandle {
 public:
  // Opens the folder at `path` as the path reads now (links on the way are followed).
  static std::expected<FolderHandle, std::string> open(const std::filesystem::path& path);

  // Takes over `fd`, a folder opened at `path`.
  static FolderHandle adopt(int fd, std::filesystem::path path);

  enum class Links { refuse, follow };
  // Opens the sub-folder `name` through this handle; a link in its place is
  // refused unless `links` says to follow it.
  std::expected<FolderHandle, std::string> open_folder(std::string_view name, Links links = Links::refuse) const;

  int fd() const;
  // The path it was opened at: for messages, and for other programs that are
  // shown the folder. What is inside is reached through fd().
  const std::filesystem::path& path() const { return path_; }

 private:
  FolderHandle(std::shared_ptr<const FileDescriptor> fd, std::filesystem::path path)
      : fd_(std::move(fd)), path_(std::move(path)) {}

  std::shared_ptr<const FileDescriptor> fd_;
  std::filesystem::path path_;
};

}  // namespace tonwick
