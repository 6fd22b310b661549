/*
 * Deletes folder trees through open descriptors, unlinking symbolic links inside them instead of
 * following them. remove_folder_tree splits a path into parent and name, remove_folder_at opens
 * the named folder, and remove_contents empties it depth first before its own entry is unlinked.
 * One entry that cannot be removed does not stop its siblings from being removed, but the result
 * is false and the enclosing folders stay.
 */
#include "util/folder_removal.h"

#include "util/file_descriptor.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace tonwick {
namespace {

// Deeper folders are left: every level holds a descriptor open.
constexpr int kDepthLimit = 64;

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

FileDescriptor open_folder_at(int parent_fd, const char* name) {
  return FileDescriptor(::openat(parent_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

bool remove_contents(int folder, int depth) {
  if (depth > kDepthLimit) return false;
  // closedir closes the descriptor of its stream, so the stream gets a duplicate and `folder`
  // stays usable for fstatat and unlinkat. A duplicate shares the read position with the original,
  // hence the rewinddir below.
  const int own = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
  if (own < 0) return false;
  const std::unique_ptr<DIR, CloseDir> listing(::fdopendir(own));
  if (!listing) {
    ::close(own);
    return false;
  }
  ::rewinddir(listing.get());
  bool removed = true;
  while (const dirent* entry = ::readdir(listing.get())) {
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    struct stat info {};
    if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
      removed = false;
    } else if (S_ISDIR(info.st_mode)) {
      const FileDescriptor inner = open_folder_at(folder, entry->d_name);
      // The earlier result comes last in the chain, so a previous failure does not skip this
      // removal.
      removed = inner.valid() && remove_contents(inner.get(), depth + 1) &&
                ::unlinkat(folder, entry->d_name, AT_REMOVEDIR) == 0 && removed;
    } else {
      removed = ::unlinkat(folder, entry->d_name, 0) == 0 && removed;
    }
  }
  return removed;
}

}  // namespace

bool remove_folder_contents(int folder_fd) { return remove_contents(folder_fd, 0); }

bool remove_folder_at(int parent_fd, std::string_view name) {
  const std::string entry(name);
  const FileDescriptor folder = open_folder_at(parent_fd, entry.c_str());
  return folder.valid() && remove_contents(folder.get(), 0) && ::unlinkat(parent_fd, entry.c_str(), AT_REMOVEDIR) == 0;
}

bool remove_folder_tree(const std::filesystem::path& folder) {
  std::filesystem::path path = folder.lexically_normal();
  // "a/b/" has an empty file name, so parent_path turns it into "a/b". "/" still has none
  // afterwards and is refused below.
  if (!path.has_filename()) path = path.parent_path();
  const std::filesystem::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return false;
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
  const FileDescriptor parent_fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return parent_fd.valid() && remove_folder_at(parent_fd.get(), name.native());
}

}  // namespace tonwick
