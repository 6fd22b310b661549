#pragma once

// The running program's folder (Tonwick, twk-mcp and the codecs module side by
// side) and its replacement by an update: the new folder is made beside it, on
// the same file system, and the two are swapped by one rename, so that the
// program's path holds either the whole old program or the whole new one.

#include <expected>
#include <filesystem>
#include <string>

namespace tonwick {

// A folder beside the program folder for one install: the downloaded package
// and the unpacked new folder. Removed with whatever it holds when it goes.
class UpdateStaging {
 public:
  // Fails with a text that says to update through the system's package manager
  // when the program folder's parent cannot be written by this user.
  static std::expected<UpdateStaging, std::string> create(const std::filesystem::path& program_folder);
  ~UpdateStaging();
  UpdateStaging(UpdateStaging&& other) noexcept;
  UpdateStaging& operator=(UpdateStaging&&) = delete;
  UpdateStaging(const UpdateStaging&) = delete;
  UpdateStaging& operator=(const UpdateStaging&) = delete;

  std::filesystem::path package_file() const { return folder_ / "package"; }
  // Where the package is unpacked; an empty folder once create() has succeeded.
  std::filesystem::path new_program_folder() const { return folder_ / "program"; }

  // Swaps the unpacked folder in as the program folder; the old program ends
  // up inside the staging folder and goes with it.
  std::expected<void, std::string> swap_in();

 private:
  UpdateStaging(std::filesystem::path program_folder, std::filesystem::path folder)
      : program_folder_(std::move(program_folder)), folder_(std::move(folder)) {}

  std::filesystem::path program_folder_;
  std::filesystem::path folder_;
};

// The folder of the running program (/proc/self/exe), or an error text.
std::expected<std::filesystem::path, std::string> running_program_folder();

}  // namespace tonwick
