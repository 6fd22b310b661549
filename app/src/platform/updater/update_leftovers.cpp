/*
 * Finds the staging folders that updates left beside the program folder and removes those no
 * longer needed. Both entry points walk them through for_each_own_staging, work on the open
 * descriptor it hands over, and take the folder's lock before they look inside. The trial marker
 * divides the work: the sweep skips a folder that has one, while the confirmation removes only a
 * folder whose marker it has just deleted itself.
 */
#include "platform/updater/update_leftovers.h"

#include "platform/updater/program_folder.h"
#include "platform/updater/update_trial.h"
#include "util/file_descriptor.h"
#include "util/folder_listing.h"
#include "util/folder_removal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace tonwick {
namespace {

constexpr std::size_t kReportLimit = 4096;

bool contains(int folder, std::string_view name) {
  return ::faccessat(folder, std::string(name).c_str(), F_OK, AT_SYMLINK_NOFOLLOW) == 0;
}

void remove_folder(int parent, const std::string& name, int folder) {
  if (remove_folder_contents(folder)) (void)::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// True when no other open description of the folder holds its lock: no install uses it.
bool unused(int folder) { return ::flock(folder, LOCK_EX | LOCK_NB) == 0; }

// The report is the renamed trial marker: the version, then a line break and the reason. A file
// without a line break, as when the watcher ended between its rename and its append, gives the
// version alone and an empty reason.
std::optional<FailedUpdate> read_report(int folder) {
  // O_NONBLOCK keeps the start from hanging on a pipe of this name.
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
    // The lock belongs to the open folder, so it still holds while the folder is removed below.
    if (!unused(folder) || contains(folder, kTrialMarkerName)) return;
    if (auto report = read_report(folder)) failed = std::move(report);
    remove_folder(parent, name, folder);
  });
  return failed;
}

void confirm_installed_update(const std::filesystem::path& program_folder) {
  for_each_own_staging(program_folder, [](int parent, const std::string& name, int folder) {
    // This unlink and the watcher's rename compete for one name, so just one of them succeeds. The
    // marker must go before the previous program's files do, or the watcher could swap a
    // half-removed folder back in.
    if (!unused(folder) || ::unlinkat(folder, std::string(kTrialMarkerName).c_str(), 0) != 0) return;
    remove_folder(parent, name, folder);
  });
}

}  // namespace tonwick
