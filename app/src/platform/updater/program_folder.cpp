#include "platform/updater/program_folder.h"

#include "util/os_error.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonwick {
namespace {

std::string package_manager_text(const std::filesystem::path& program_folder, int error_number) {
  return "Tonwick cannot update itself in " + program_folder.string() + " (" + os_error_text(error_number) +
         "): it was installed for the whole system; update it through the system's package manager";
}

bool is_permission_error(int error_number) {
  return error_number == EACCES || error_number == EPERM || error_number == EROFS;
}

// Two renames where the file system cannot exchange folders in one: the old
// folder goes aside, the new one takes its place, and on failure the old one returns.
std::expected<void, std::string> swap_in_two_steps(const std::filesystem::path& program_folder,
                                                   const std::filesystem::path& new_folder,
                                                   const std::filesystem::path& aside) {
  if (std::rename(program_folder.c_str(), aside.c_str()) != 0) return std::unexpected(last_os_error_text());
  if (std::rename(new_folder.c_str(), program_folder.c_str()) != 0) {
    const std::string failure = last_os_error_text();
    (void)std::rename(aside.c_str(), program_folder.c_str());
    return std::unexpected(failure);
  }
  return {};
}

}  // namespace

std::expected<UpdateStaging, std::string> UpdateStaging::create(const std::filesystem::path& program_folder) {
  std::error_code error;
  const std::filesystem::path folder = std::filesystem::canonical(program_folder, error);
  if (error) return std::unexpected(os_error_text(error.value()) + ": " + program_folder.string());
  // A build folder is no installed program: swapping it would throw the build away.
  if (std::filesystem::exists(folder / "CMakeCache.txt")) {
    return std::unexpected("Tonwick runs from its build folder " + folder.string() + ", which an update does not replace");
  }
  std::string pattern = (folder.parent_path() / ("." + folder.filename().string() + ".update-XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) {
    const int failure = errno;
    if (is_permission_error(failure)) return std::unexpected(package_manager_text(folder, failure));
    return std::unexpected(os_error_text(failure));
  }
  UpdateStaging staging(folder, pattern);
  if (::mkdir(staging.new_program_folder().c_str(), 0755) != 0) return std::unexpected(last_os_error_text());
  // The new folder takes the old one's place, so a user who cannot change the old folder cannot update.
  if (::access(folder.c_str(), W_OK) != 0 && is_permission_error(errno)) {
    return std::unexpected(package_manager_text(folder, errno));
  }
  return staging;
}

UpdateStaging::UpdateStaging(UpdateStaging&& other) noexcept
    : program_folder_(std::move(other.program_folder_)), folder_(std::move(other.folder_)) {
  other.folder_.clear();
}

UpdateStaging::~UpdateStaging() {
  if (folder_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

std::expected<void, std::string> UpdateStaging::swap_in() {
  const std::filesystem::path new_folder = new_program_folder();
  // The new folder gets the old one's permissions, as a package manager would leave them.
  struct stat old_status {};
  if (::stat(program_folder_.c_str(), &old_status) == 0) (void)::chmod(new_folder.c_str(), old_status.st_mode & 07777);
  if (renameat2(AT_FDCWD, new_folder.c_str(), AT_FDCWD, program_folder_.c_str(), RENAME_EXCHANGE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return std::unexpected("cannot put the new Tonwick in place: " + last_os_error_text());
  }
  auto swapped = swap_in_two_steps(program_folder_, new_folder, folder_ / "previous");
  if (!swapped) return std::unexpected("cannot put the new Tonwick in place: " + swapped.error());
  return {};
}

std::expected<std::filesystem::path, std::string> running_program_folder() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::unexpected(os_error_text(error.value()));
  return program.parent_path();
}

}  // namespace tonwick
