#pragma once

// The desktop shell's updater: asks the build's update server for its release
// description, offers a newer version, and installs it: the package's signature
// must name the offered version and this platform (signed_release.h), the
// package is downloaded beside the program's folder, its minisign signature
// verified against the build's public key before anything is unpacked,
// unpacked into a new folder and swapped in for the program's folder
// (program_folder.h), whose previous program stays for the new program's trial
// (update_trial.h). Its error texts begin with the codes of update_errors.h.

#include "platform/updater/folder_swap.h"
#include "platform/updater/https_client.h"
#include "platform/updater/update_service.h"
#include "platform/updater/update_trial.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace tonwick {

// The update settings of the build (app/config).
struct UpdaterSettings {
  std::string endpoint{};  // the release description's address; empty: the build has no update server
  std::string public_key{};
  std::string current_version{};
};

// What the tests change; the program leaves every member as it is.
struct UpdaterSeams {
  HttpsOptions https{};
  std::filesystem::path program_folder{};  // empty: the running program's
  std::string platform{};                  // empty: this machine's
  std::shared_ptr<const FolderRenamer> renamer{};  // empty: the system's renames
};

// What the installs of one updater leave for the restart.
struct InstallRecord;

inline constexpr std::uint64_t kDescriptionLimit = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kPackageLimit = std::uint64_t{1} << 30;

class Updater final : public UpdateService {
 public:
  explicit Updater(UpdaterSettings settings, UpdaterSeams seams = {});

  // Fails with "update_read_only: ..." when this user cannot change the
  // program's folder: such an update could only fail.
  std::expected<std::optional<UpdateOffer>, std::string> check(std::stop_token stop) override;
  std::expected<std::unique_ptr<DownloadedUpdate>, std::string> download(const UpdateOffer& offer,
                                                                         const InstallProgress& progress) override;

  // The update installed last, whose new program the restart is to start on trial.
  std::optional<InstalledUpdate> installed() const;


 private:
  std::expected<std::filesystem::path, std::string> program_folder() const;

  UpdaterSettings settings_;
  UpdaterSeams seams_;
  std::shared_ptr<InstallRecord> installs_;
};

}  // namespace tonwick
