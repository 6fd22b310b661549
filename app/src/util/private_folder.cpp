/*
 * Creates folders and opens them only if they belong to the effective user, setting owner-only
 * permissions where asked. Creation tolerates folders that already exist, so ownership and mode
 * are settled afterwards, on the opened folder. The public functions that open or prepare a folder
 * all pass through one check, and failures come back as text.
 */
#include "util/private_folder.h"

#include "util/file_descriptor.h"
#include "util/os_error.h"
#include "util/utf8.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace tonwick {
namespace {

constexpr mode_t kOwnerOnly = 0700;

// The path may hold bytes that are not UTF-8, so it is converted for the message.
std::unexpected<std::string> foreign_folder(const std::filesystem::path& folder, uid_t owner) {
  return std::unexpected("the folder belongs to another user (uid " + std::to_string(owner) +
                         "): " + utf8_lossy(folder.native()));
}

enum class Privacy { make_private, leave };

// Opens `name` (relative to `dir_fd`) when it is this user's folder, or a link of
// this user's to one, and makes it owner-only when asked to. `shown` names it in errors.
std::expected<FileDescriptor, std::string> own_folder(int dir_fd, const char* name, const std::filesystem::path& shown,
                                                      Privacy privacy) {
  // Looks at the entry itself rather than at a link's target, whose owner is checked after
  // opening.
  struct stat link {};
  if (::fstatat(dir_fd, name, &link, AT_SYMLINK_NOFOLLOW) != 0) return std::unexpected(last_os_error_text());
  // Whoever owns a link decides where it leads.
  if (S_ISLNK(link.st_mode) && link.st_uid != ::geteuid()) return foreign_folder(shown, link.st_uid);

  // Checked and changed through one descriptor, so that what is checked is what is changed.
  FileDescriptor opened(::openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // O_DIRECTORY makes the open fail for anything that is not a folder.
  if (!opened.valid()) return std::unexpected(last_os_error_text());
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return std::unexpected(last_os_error_text());
  if (info.st_uid != ::geteuid()) return foreign_folder(shown, info.st_uid);
  // The mask includes the set-id and sticky bits, so 02700 is reset just like 0755. A folder
  // already at 0700 is not touched.
  if (privacy == Privacy::make_private && (info.st_mode & 07777) != kOwnerOnly &&
      ::fchmod(opened.get(), kOwnerOnly) != 0) {
    return std::unexpected(last_os_error_text());
  }
  return opened;
}

std::expected<FolderHandle, std::string> open_own_folder_as(const FolderHandle& parent, const std::string& name,
                                                            Privacy privacy) {
  const std::filesystem::path shown = parent.path() / name;
  auto opened = own_folder(parent.fd(), name.c_str(), shown, privacy);
  if (!opened) return std::unexpected(opened.error());
  // Hands on the very descriptor that was checked; opening the name again could reach another
  // folder.
  return FolderHandle::adopt(opened->release(), shown);
}

}  // namespace

// Works from the top: "/a/b" is tried as "/", "/a" and "/a/b". Parts that exist keep their owner
// and mode.
std::expected<void, std::string> create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path reached;
  for (const std::filesystem::path& part : folder) {
    reached /= part;
    struct stat info {};
    if (::stat(reached.c_str(), &info) == 0) continue;
    // EEXIST is accepted because another process may have created the folder since the stat call.
    if (::mkdir(reached.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_os_error_text());
  }
  return {};
}

std::expected<void, std::string> prepare_own_private_folder(const std::filesystem::path& folder) {
  if (auto created = create_private_folders(folder); !created) return created;
  // Only the last folder is checked and made private, not its parents.
  auto opened = own_folder(AT_FDCWD, folder.c_str(), folder, Privacy::make_private);
  if (!opened) return std::unexpected(opened.error());
  return {};
}

std::expected<FolderHandle, std::string> open_own_private_folder(const FolderHandle& parent, std::string_view name) {
  const std::string child(name);
  // An existing entry is no error here; the open below rejects it if it is not this user's folder.
  if (::mkdirat(parent.fd(), child.c_str(), kOwnerOnly) != 0 && errno != EEXIST) {
    return std::unexpected(last_os_error_text());
  }
  return open_own_folder_as(parent, child, Privacy::make_private);
}

// Creates nothing and leaves the permissions alone, so a missing folder is an error.
std::expected<FolderHandle, std::string> open_own_folder(const FolderHandle& parent, std::string_view name) {
  return open_own_folder_as(parent, std::string(name), Privacy::leave);
}

}  // namespace tonwick
