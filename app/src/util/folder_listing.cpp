/*
 * Opens a folder as a directory stream and hands out its entry names. Both ways of opening pass
 * their raw descriptor to listing_of, which turns it into a stream or an error text.
 */
#include "util/folder_listing.h"

#include "util/file_descriptor.h"
#include "util/os_error.h"

#include <fcntl.h>

namespace tonwick {

std::expected<FolderListing, std::string> FolderListing::open(const std::filesystem::path& folder) {
  return listing_of(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::expected<FolderListing, std::string> FolderListing::open_at(int folder_fd) {
  // A handle of its own: the listing reads and moves through it.
  return listing_of(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

std::expected<FolderListing, std::string> FolderListing::listing_of(int opened) {
  FileDescriptor fd(opened);
  if (!fd.valid()) return std::unexpected(last_os_error_text());
  DIR* dir = ::fdopendir(fd.get());
  if (dir == nullptr) return std::unexpected(last_os_error_text());
  // Until fdopendir succeeds, `fd` closes the descriptor on an early return. From here closedir
  // does, and keeping both owners would close it twice.
  fd.release();  // now owned by the listing
  return FolderListing(dir);
}

std::optional<std::string_view> FolderListing::next() {
  while (const dirent* entry = ::readdir(dir_.get())) {
    // The view points into the entry from readdir, so callers must copy the name before the next
    // call.
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") return name;
  }
  return std::nullopt;
}

}  // namespace tonwick
