#pragma once

// The running program's folder (Tonwick, twk-mcp and the codecs module side by
// side) and its replacement by an update: the new folder is made beside it, on
// the same file system, and the two are swapped (folder_swap.h), so that the
// program's path holds either the whole old program or the whole new one.

#include "platform/updater/folder_swap.h"
#include "platform/updater/update_trial.h"
#include "util/file_descriptor.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tonwick {

// A folder beside the program folder for one install, named
// ".<program folder's name>.update-XXXXXX": the downloaded package and the
// unpacked new folder. It is locked while it is in use (so that the start-up
// sweep of another instance leaves it alone) and removed with whatever it holds
// when it goes, unless it has become the home of the previous program.
class UpdateStaging {
 public:
  // Fails with an update error text (update_errors.h): "update_read_only: ..."
  // when this user cannot change the program folder.
  static std::expected<UpdateStaging, std::string> create(const std::filesystem::path& program_folder,
                                                          const FolderRenamer& renamer);
  ~UpdateStaging();
  UpdateStaging(UpdateStaging&& other) noexcept;
  UpdateStaging& operator=(UpdateStaging&&) = delete;
  UpdateStaging(const UpdateStaging&) = delete;
  UpdateStaging& operator=(const UpdateStaging&) = delete;

  std::filesystem::path package_file() const { return folder_ / "package"; }
  // Where the package is unpacked; an empty folder once create() has succeeded.
  std::filesystem::path new_program_folder() const { return folder_ / "program"; }

  // Swaps the unpacked folder in as the program folder and keeps the old one
  // in the staging folder, whose trial marker names `version`, for the trial of
  // the new program (update_trial.h). Fails with an update error text; when
  // the old folder could not be put back, the staging folder stays, since it
  // then holds the only copy, and the text says where it is.
  std::expected<InstalledUpdate, std::string> swap_in(std::string_view version);

 private:
  UpdateStaging(std::filesystem::path program_folder, std::filesystem::path folder, const FolderRenamer& renamer,
                FileDescriptor lock)
      : program_folder_(std::move(program_folder)), folder_(std::move(folder)), renamer_(&renamer), lock_(std::move(lock)) {}

  std::filesystem::path program_folder_;
  std::filesystem::path folder_;
  const FolderRenamer* renamer_;
  FileDescriptor lock_;
};

// The beginning of the names of the program folder's staging folders:
// "." + the folder's name + ".update-", followed by six letters or digits.
std::string staging_name_prefix(const std::filesystem::path& program_folder);
bool is_staging_name(std::string_view name, std::string_view prefix);

// Nothing when this user can replace `program_folder` (write its parent and
// the folder itself), else "update_read_only: " with the folder and the system's reason.
std::expected<void, std::string> check_program_folder_changeable(const std::filesystem::path& program_folder);

// The folder of the running program (/proc/self/exe), or an error text.
std::expected<std::filesystem::path, std::string> running_program_folder();

}  // namespace tonwick
