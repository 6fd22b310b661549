#pragma once

// The desktop shell's updater: asks the build's update server for its release
// description, offers a newer version, and installs it: the package is
// downloaded beside the program's folder, its minisign signature verified
// against the build's public key before anything is unpacked, unpacked into a
// new folder and swapped in for the program's folder (program_folder.h).

#include "platform/updater/https_client.h"
#include "platform/updater/update_service.h"

#include <filesystem>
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
};

inline constexpr std::uint64_t kDescriptionLimit = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kPackageLimit = std::uint64_t{1} << 30;
inline constexpr std::string_view kNoUpdateServer = "the update server is not set in this build";

class Updater final : public UpdateService {
 public:
  explicit Updater(UpdaterSettings settings, UpdaterSeams seams = {});

  std::expected<std::optional<UpdateOffer>, std::string> check(std::stop_token stop) override;
  std::expected<std::unique_ptr<DownloadedUpdate>, std::string> download(const UpdateOffer& offer,
                                                                         const InstallProgress& progress) override;

 private:
  std::expected<std::filesystem::path, std::string> program_folder() const;

  UpdaterSettings settings_;
  UpdaterSeams seams_;
};

}  // namespace tonwick
