#include "platform/updater/update_leftovers.h"

#include "platform/updater/program_folder.h"
#include "platform/updater/update_trial.h"
#include "util/file_descriptor.h"
#include "util/folder_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace tonwick {
namespace {

constexpr std::size_t kReportLimit = 4096;
constexpr int kDepthLimit = 64;

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

bool contains(int folder, std::string_view name) {
  return ::faccessat(folder, std::string(name).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

// Removes everything inside the open folder `folder`, reaching each entry from
// its folder's descriptor and never through a link. False when something stays.
bool remove_contents(int folder, int depth) {
  if (depth > kDepthLimit) return false;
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
      const FileDescriptor inner(::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      removed = inner.valid() && remove_contents(inner.get(), depth + 1) &&
                ::unlinkat(folder, entry->d_name, AT_REMOVEDIR) == 0 && removed;
    } else {
      removed = ::unlinkat(folder, entry->d_name, 0) == 0 && removed;
    }
  }
  return removed;
}

void remove_folder(int parent, const std::string& name, int folder) {
  if (remove_contents(folder, 0)) (void)::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// True when no other open description of the folder holds its lock: no install uses it.
bool unused(int folder) { return ::flock(folder, LOCK_EX | LOCK_NB) == 0; }

std::optional<FailedUpdate> read_report(int folder) {
  const FileDescriptor file(
      ::openat(folder, std::string(kFailedReportName).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file.valid()) return std::nullopt;
  std::string text(kReportLimit, '\0');
  const ssize_t got = ::read(file.get(), text.data(), text.size());
  if (got < 0) return std::nullopt;
  text.resize(static_cast<std::size_t>(got));
  const std::size_t line_end = text.find('\n');
  if (line_end == std::string::npos) return FailedUpdate{.version = text};
  std::string reason = text.substr(line_end + 1);
  while (!reason.empty() && reason.back() == '\n') reason.pop_back();
  return FailedUpdate{.version = text.substr(0, line_end), .reason = std::move(reason)};
}

// Calls `visit`(the parent's descriptor, the name, the open folder) for each
// staging folder of `program_folder` that is a real folder of this user.
template <typename Visit>
void for_each_own_staging(const std::filesystem::path& program_folder, Visit visit) {
  auto listing = FolderListing::open(program_folder.parent_path());
  if (!listing) return;
  const std::string prefix = staging_name_prefix(program_folder);
  while (const auto name = listing->next()) {
    if (!is_staging_name(*name, prefix)) continue;
    const std::string entry(*name);
    const FileDescriptor folder(::openat(listing->fd(), entry.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder.valid() || ::fstat(folder.get(), &info) != 0 || info.st_uid != ::geteuid()) continue;
    visit(listing->fd(), entry, folder.get());
  }
}

}  // namespace

std::optional<FailedUpdate> sweep_update_leftovers(const std::filesystem::path& program_folder) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(program_folder / "Tonwick", error)) return std::nullopt;
  std::optional<FailedUpdate> failed;
  for_each_own_staging(program_folder, [&failed](int parent, const std::string& name, int folder) {
    if (!unused(folder) || contains(folder, kTrialMarkerName)) return;
    if (auto report = read_report(folder)) failed = std::move(report);
    remove_folder(parent, name, folder);
  });
  return failed;
}

void confirm_installed_update(const std::filesystem::path& program_folder) {
  for_each_own_staging(program_folder, [](int parent, const std::string& name, int folder) {
    if (!unused(folder) || ::unlinkat(folder, std::string(kTrialMarkerName).c_str(), 0) != 0) return;
    remove_folder(parent, name, folder);
  });
}

}  // namespace tonwick
