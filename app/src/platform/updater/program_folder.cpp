/*
 * Prepares a private folder beside the installed program and later swaps the new program in from
 * it. create() checks the place, makes and locks the staging folder and adds the empty "program"
 * folder; the caller fills that and then calls swap_in(). Ownership hangs on folder_: while it is
 * set, the destructor deletes the staging folder, and clearing it hands the folder over. The
 * remaining functions name staging folders, recognise those names, test permissions and find the
 * running program.
 */
#include "platform/updater/program_folder.h"

#include "platform/updater/update_errors.h"
#include "util/os_error.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonwick {
namespace {

constexpr std::size_t kUniqueLength = 6;  // mkdtemp's XXXXXX

// Decides between the two error texts: these codes are reported as read-only, others, such as a
// full disk, as a failed install.
bool is_permission_error(int error_number) {
  return error_number == EACCES || error_number == EPERM || error_number == EROFS;
}

std::string read_only(const std::filesystem::path& folder, int error_number) {
  return update_error(kUpdateReadOnly, folder.string() + " (" + os_error_text(error_number) + ")");
}

std::string install_failed(std::string_view detail) { return update_error(kUpdateInstallFailed, detail); }

// O_EXCL makes this fail when the name already exists, even as a link. close() belongs to the
// condition because a write error may be reported only then.
std::expected<void, std::string> write_text(const std::filesystem::path& file, std::string_view text) {
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
  if (!fd.valid() || !write_all(fd.get(), text) || !fd.close()) return std::unexpected(last_os_error_text());
  return {};
}

}  // namespace

std::expected<UpdateStaging, std::string> UpdateStaging::create(const std::filesystem::path& program_folder,
                                                                const FolderRenamer& renamer) {
  std::error_code error;
  // Resolves links first, so that the parent taken below is the one that really holds the folder
  // and a rename stays on its file system.
  const std::filesystem::path folder = std::filesystem::canonical(program_folder, error);
  if (error) return std::unexpected(install_failed(os_error_text(error.value()) + ": " + program_folder.string()));
  // A build folder is no installed program: swapping it would throw the build away.
  if (std::filesystem::exists(folder / "CMakeCache.txt")) {
    return std::unexpected(
        install_failed("Tonwick runs from its build folder " + folder.string() + ", which an update does not replace"));
  }
  if (auto changeable = check_program_folder_changeable(folder); !changeable) return std::unexpected(changeable.error());
  // For /opt/Tonwick this is /opt/.Tonwick.update-XXXXXX. mkdtemp overwrites the X's in the string
  // itself, so `pattern` is the real path afterwards.
  std::string pattern = (folder.parent_path() / (staging_name_prefix(folder) + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    // Saved at once, as later calls may change errno.
    const int failure = errno;
    if (is_permission_error(failure)) return std::unexpected(read_only(folder.parent_path(), failure));
    return std::unexpected(install_failed(os_error_text(failure)));
  }
  FileDescriptor lock(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // Where the file system has no such locks the folder goes unlocked; the sweep then leaves it alone.
  if (lock.valid()) (void)::flock(lock.get(), LOCK_EX | LOCK_NB);
  // From here the destructor cleans up, so a failing mkdir below leaves no staging folder behind.
  UpdateStaging staging(folder, pattern, renamer, std::move(lock));
  if (::mkdir(staging.new_program_folder().c_str(), 0755) != 0) return std::unexpected(install_failed(last_os_error_text()));
  return staging;
}

UpdateStaging::UpdateStaging(UpdateStaging&& other) noexcept
    : program_folder_(std::move(other.program_folder_)),
      folder_(std::move(other.folder_)),
      renamer_(other.renamer_),
      lock_(std::move(other.lock_)) {
  // A moved-from path has an unspecified value. Without the clear, the old object's destructor
  // could delete the folder the new object owns.
  other.folder_.clear();
}

// An empty folder_ means nothing is owned. The members go after this body, so lock_ is still held
// while the folder is being removed.
UpdateStaging::~UpdateStaging() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

// To be called once per object: the marker is created exclusively, so another try in the same
// staging folder fails, and after a successful swap folder_ is empty.
std::expected<InstalledUpdate, std::string> UpdateStaging::swap_in(std::string_view version) {
  const std::filesystem::path new_folder = new_program_folder();
  // The new folder gets the old one's permissions, as a package manager would leave them.
  struct stat old_status {};
  // The mask strips the file type and keeps the permission bits: 040755 becomes 0755. A failure
  // here does not stop the update.
  if (::stat(program_folder_.c_str(), &old_status) == 0) (void)::chmod(new_folder.c_str(), old_status.st_mode & 07777);
  // Marked before the swap: a start-up sweep never takes a folder that holds the previous program.
  if (auto marked = write_text(folder_ / kTrialMarkerName, version); !marked) {
    return std::unexpected(install_failed("cannot mark the update's trial: " + marked.error()));
  }
  const std::filesystem::path aside = folder_ / "previous";
  const SwapResult swapped = swap_folders(program_folder_.c_str(), new_folder.c_str(), aside.c_str(), *renamer_);
  const std::string failure = "cannot put the new Tonwick in place: " + os_error_text(swapped.error);
  switch (swapped.outcome) {
    case SwapOutcome::swapped: {
      InstalledUpdate installed{.program_folder = program_folder_, .staging = folder_, .previous = swapped.previous_at};
      // Cleared after its path was copied into `installed`; otherwise the destructor would delete
      // the previous program kept for the trial.
      folder_.clear();
      return installed;
    }
    case SwapOutcome::displaced:
      // The staging folder now holds the previous program, so the destructor must leave it.
      folder_.clear();
      return std::unexpected(install_failed(failure + "; the previous Tonwick is kept in " + aside.string()));
    // Nothing was moved, so folder_ stays set and the destructor removes the staging folder.
    case SwapOutcome::unchanged: break;
  }
  return std::unexpected(install_failed(failure));
}

std::string staging_name_prefix(const std::filesystem::path& program_folder) {
  return "." + program_folder.filename().string() + ".update-";
}

bool is_staging_name(std::string_view name, std::string_view prefix) {
  // The exact length is tested first, so the rest is six characters long. With the prefix
  // ".Tonwick.update-" (16), a name must have 22: ".Tonwick.update-a1B2c3" fits, one letter fewer
  // does not.
  if (name.size() != prefix.size() + kUniqueLength || !name.starts_with(prefix)) return false;
  return std::ranges::all_of(name.substr(prefix.size()), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

std::expected<void, std::string> check_program_folder_changeable(const std::filesystem::path& program_folder) {
  // The new folder takes the old one's place beside it, so both must be this user's to change.
  for (const std::filesystem::path& needed : {program_folder.parent_path(), program_folder}) {
    // Renaming writes to the parent, and moving a folder under another parent also needs write
    // permission on the folder itself. Other errors, such as a missing path, are passed over here.
    if (::access(needed.c_str(), W_OK) != 0 && is_permission_error(errno)) {
      return std::unexpected(read_only(needed, errno));
    }
  }
  return {};
}

std::expected<std::filesystem::path, std::string> running_program_folder() {
  std::error_code error;
  // The link names the program file itself, whatever the current directory or the command line
  // said.
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(os_error_text(error.value()));
  return program.parent_path();
}

}  // namespace tonwick
