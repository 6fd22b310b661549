#include "platform/updater/updater.h"

#include "platform/updater/minisign.h"
#include "platform/updater/package_unpack.h"
#include "platform/updater/program_folder.h"
#include "platform/updater/release_description.h"
#include "platform/updater/semantic_version.h"

namespace tonwick {
namespace {

// A package whose signature verified, downloaded beside the program's folder.
class VerifiedPackage final : public DownloadedUpdate {
 public:
  explicit VerifiedPackage(UpdateStaging staging) : staging_(std::move(staging)) {}

  std::expected<void, std::string> install() override {
    if (auto unpacked = unpack_package(staging_.package_file(), staging_.new_program_folder()); !unpacked) {
      return unpacked;
    }
    if (!std::filesystem::is_regular_file(staging_.new_program_folder() / "Tonwick")) {
      return std::unexpected(std::string("the package holds no Tonwick program"));
    }
    return staging_.swap_in();
  }

 private:
  UpdateStaging staging_;
};

}  // namespace

Updater::Updater(UpdaterSettings settings, UpdaterSeams seams)
    : settings_(std::move(settings)), seams_(std::move(seams)) {
  if (seams_.platform.empty()) seams_.platform = this_platform();
  if (seams_.https.user_agent == "Tonwick") seams_.https.user_agent += "/" + settings_.current_version;
}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check(std::stop_token stop) {
  if (settings_.endpoint.empty()) return std::unexpected(std::string(kNoUpdateServer));
  const auto current = parse_semantic_version(settings_.current_version);
  if (!current) return std::unexpected("the running version " + settings_.current_version + " is no semantic version");
  auto text = fetch_text(seams_.https, settings_.endpoint, kDescriptionLimit, "release description", std::move(stop));
  if (!text) return std::unexpected(std::move(text.error()));
  auto description = parse_release_description(*text);
  if (!description) return std::unexpected(std::move(description.error()));
  const auto offered = parse_semantic_version(description->version);
  if (!offered) {
    return std::unexpected("the release description's version " + description->version + " is no semantic version");
  }
  if (*offered <= *current) return std::nullopt;
  auto package = release_package(*text, seams_.platform);
  if (!package) return std::unexpected(std::move(package.error()));
  return UpdateOffer{.current_version = settings_.current_version,
                     .version = description->version,
                     .date = std::move(description->date),
                     .notes = std::move(description->notes),
                     .raw_description = std::move(description->raw),
                     .package_url = std::move(package->url),
                     .package_signature = std::move(package->signature)};
}

std::expected<std::filesystem::path, std::string> Updater::program_folder() const {
  if (!seams_.program_folder.empty()) return seams_.program_folder;
  return running_program_folder();
}

std::expected<std::unique_ptr<DownloadedUpdate>, std::string> Updater::download(const UpdateOffer& offer,
                                                                                const InstallProgress& progress) {
  const auto key = parse_minisign_public_key(settings_.public_key);
  if (!key) return std::unexpected(key.error());
  // A package that cannot verify is not worth the download.
  const auto signature = parse_minisign_signature(offer.package_signature);
  if (!signature) return std::unexpected(signature.error());
  if (auto same = signed_with(*key, *signature); !same) return std::unexpected(std::move(same.error()));
  const auto folder = program_folder();
  if (!folder) return std::unexpected(folder.error());
  auto staging = UpdateStaging::create(*folder);
  if (!staging) return std::unexpected(std::move(staging.error()));

  const DownloadProgress download{.started = progress.started, .chunk = progress.chunk, .stop = progress.stop};
  if (auto fetched = download_to_file(seams_.https, offer.package_url, staging->package_file(), kPackageLimit,
                                      "package", download);
      !fetched) {
    return std::unexpected(std::move(fetched.error()));
  }
  if (progress.finished) progress.finished();
  if (auto verified = verify_minisign_file(*key, *signature, staging->package_file()); !verified) {
    return std::unexpected(std::move(verified.error()));
  }
  return std::make_unique<VerifiedPackage>(std::move(*staging));
}

}  // namespace tonwick
