#pragma once

#include <dirent.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tonwick {

// An open folder read entry by entry, without "." and "..". The entries are
// reached through fd() (openat, unlinkat), never by path. Close-on-exec.
class FolderListing {
 public:
  // The system's error text when the folder cannot be opened.
  static std::expected<FolderListing, std::string> open(const std::filesystem::path& folder);
  // The folder open as `folder_fd` (which stays open and unmoved).
  static std::expected<FolderListing, std::string> open_at(int folder_fd);

  // The next entry's name as the system gives it; nothing at the end or when reading fails.
  std::optional<std::string_view> next();

  int fd() const { return ::dirfd(dir_.get()); }

 private:
  struct CloseDir {
    void operator()(DIR* dir) const { ::closedir(dir); }
  };
  explicit FolderListing(DIR* dir) : dir_(dir) {}
  static std::expected<FolderListing, std::string> listing_of(int fd);

  std::unique_ptr<DIR, CloseDir> dir_;
};

}  // namespace tonwick
