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

std::unexpected<std::string> foreign_folder(const std::filesystem::path& folder, uid_t owner) {
  return std::unexpected("the folder belongs to another user (uid " + std::to_string(owner) +
                         "): " + utf8_lossy(folder.native()));
}

}  // namespace

std::expected<void, std::string> create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path reached;
  for (const std::filesystem::path& part : folder) {
    reached /= part;
    struct stat info {};
    if (::stat(reached.c_str(), &info) == 0) continue;
    if (::mkdir(reached.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_os_error_text());
  }
  return {};
}

std::expected<void, std::string> prepare_own_private_folder(const std::filesystem::path& folder) {
  if (auto created = create_private_folders(folder); !created) return created;
  struct stat link {};
  if (::lstat(folder.c_str(), &link) != 0) return std::unexpected(last_os_error_text());
  // Whoever owns a link decides where it leads.
  if (S_ISLNK(link.st_mode) && link.st_uid != ::geteuid()) return foreign_folder(folder, link.st_uid);

  // Checked and changed through one descriptor, so that what is checked is what is changed.
  FileDescriptor opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened.valid()) return std::unexpected(last_os_error_text());
  struct stat info {};
  if (::fstat(opened.get(), &info) != 0) return std::unexpected(last_os_error_text());
  if (info.st_uid != ::geteuid()) return foreign_folder(folder, info.st_uid);
  if ((info.st_mode & 07777) != kOwnerOnly && ::fchmod(opened.get(), kOwnerOnly) != 0) {
    return std::unexpected(last_os_error_text());
  }
  return {};
}

}  // namespace tonwick
