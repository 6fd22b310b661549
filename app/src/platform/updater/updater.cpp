/*
 * Looks up, downloads, verifies and installs a release. The check compares the running version
 * with the described one and answers an offer; the download takes that offer, checks its
 * signature, fetches the package into a staging folder and verifies the file there; the package
 * object it returns then unpacks itself and swaps the new program in. That object shares the
 * install record with its updater, which is how the restart learns what was installed. Plain error
 * texts of the helpers get their code here.
 */
#include "platform/updater/updater.h"

#include "platform/updater/minisign.h"
#include "platform/updater/package_unpack.h"
#include "platform/updater/program_folder.h"
#include "platform/updater/release_description.h"
#include "platform/updater/semantic_version.h"
#include "platform/updater/signed_release.h"
#include "platform/updater/update_errors.h"

#include <mutex>

namespace tonwick {

// Shared by the updater and the packages it hands out, so that a package can still record its
// install after the updater is gone. The mutex guards `last`, which an install may write on one
// thread while installed() reads it on another.
struct InstallRecord {
  std::mutex mutex;
  std::optional<InstalledUpdate> last;
};

namespace {

constexpr std::string_view kRefusedPackage = "the package is refused";

std::string refused(std::string_view detail) { return update_error(kUpdateRefused, detail); }

// A package whose signature verified, downloaded beside the program's folder.
class VerifiedPackage final : public DownloadedUpdate {
 public:
  VerifiedPackage(std::shared_ptr<const FolderRenamer> renamer, UpdateStaging staging, std::string version,
                  std::shared_ptr<InstallRecord> installs)
      : renamer_(std::move(renamer)),
        staging_(std::move(staging)),
        version_(std::move(version)),
        installs_(std::move(installs)) {}

  std::expected<void, std::string> install() override {
    if (auto unpacked = unpack_package(staging_.package_file(), staging_.new_program_folder()); !unpacked) {
      const std::string& why = unpacked.error();
      // The code is chosen by how the text begins: "the package is refused: ..." becomes
      // update_refused, anything else update_install_failed. The prefix therefore has to stay in
      // step with the wording of unpack_package.
      return std::unexpected(update_error(why.starts_with(kRefusedPackage) ? kUpdateRefused : kUpdateInstallFailed, why));
    }
    // Looked at before the swap, while the running program's folder is still untouched, so that a
    // package without a program cannot take its place.
    if (!std::filesystem::is_regular_file(staging_.new_program_folder() / "Tonwick")) {
      return std::unexpected(refused("the package holds no Tonwick program"));
    }
    auto installed = staging_.swap_in(version_);
    if (!installed) return std::unexpected(std::move(installed.error()));
    std::lock_guard lock(installs_->mutex);
    // A later install replaces the record of an earlier one; a failed install has returned above
    // and leaves the record as it was.
    installs_->last = std::move(*installed);
    return {};
  }

 private:
  std::shared_ptr<const FolderRenamer> renamer_;  // the staging's, kept while it lives
  // Declared after renamer_ and so destroyed before it: the staging was created with a reference
  // to that renamer.
  UpdateStaging staging_;
  std::string version_;
  std::shared_ptr<InstallRecord> installs_;
};

// The signature of the offered package, when it is by the build's key and names the offered release.
std::expected<MinisignSignature, std::string> release_signature(const MinisignPublicKey& key, const UpdateOffer& offer,
                                                                std::string_view platform) {
  // The steps build on each other: the trusted comment is verified with the key before the version
  // and platform it names are compared with the offer. Each failure gets the code update_refused
  // here.
  auto signature = parse_minisign_signature(offer.package_signature);
  if (!signature) return std::unexpected(refused(signature.error()));
  if (auto same = signed_with(key, *signature); !same) return std::unexpected(refused(same.error()));
  if (auto comment = verify_trusted_comment(key, *signature); !comment) return std::unexpected(refused(comment.error()));
  if (auto release = check_signed_release(signature->trusted_comment, offer.version, platform); !release) {
    return std::unexpected(refused(release.error()));
  }
  return std::move(*signature);
}

}  // namespace

Updater::Updater(UpdaterSettings settings, UpdaterSeams seams)
    : settings_(std::move(settings)), seams_(std::move(seams)), installs_(std::make_shared<InstallRecord>()) {
  if (seams_.platform.empty()) seams_.platform = this_platform();
  // Only the default agent gets the version, so with version 1.4.0 it becomes "Tonwick/1.4.0"; an
  // agent that a test has set stays as it is.
  if (seams_.https.user_agent == "Tonwick") seams_.https.user_agent += "/" + settings_.current_version;
  if (!seams_.renamer) seams_.renamer = std::make_shared<const FolderRenamer>();
}

std::expected<std::optional<UpdateOffer>, std::string> Updater::check(std::stop_token stop) {
  if (settings_.endpoint.empty()) return std::unexpected(std::string(kUpdateServerUnset));
  const auto folder = program_folder();
  if (!folder) return std::unexpected(update_error(kUpdateCheckFailed, folder.error()));
  // Comes before the request, so that a user who could not install an update is not offered one.
  // The error is passed on unchanged because it brings its own code.
  if (auto changeable = check_program_folder_changeable(*folder); !changeable) return std::unexpected(changeable.error());
  const auto failed = [](std::string detail) { return std::unexpected(update_error(kUpdateCheckFailed, detail)); };
  const auto current = parse_semantic_version(settings_.current_version);
  if (!current) return failed("the running version " + settings_.current_version + " is no semantic version");
  auto text = fetch_text(seams_.https, settings_.endpoint, kDescriptionLimit, "release description", std::move(stop));
  if (!text) return std::unexpected(update_error(kUpdateDownloadFailed, text.error()));
  auto description = parse_release_description(*text);
  if (!description) return failed(description.error());
  const auto offered = parse_semantic_version(description->version);
  if (!offered) return failed("the release description's version " + description->version + " is no semantic version");
  // An older release counts as no news too: with 1.4.0 running, neither 1.4.0 nor 1.3.9 is
  // offered.
  if (*offered <= *current) return std::nullopt;
  // Looked up only for a newer version, so a description that lacks a package for this platform is
  // no error while the program is up to date.
  auto package = release_package(*text, seams_.platform);
  if (!package) return failed(package.error());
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
  if (!key) return std::unexpected(update_error(kUpdateInstallFailed, key.error()));
  // A package that cannot verify, or that is not the offered release, is not worth the download.
  const auto signature = release_signature(*key, offer, seams_.platform);
  // The text already begins with update_refused; a second code in front would hide it from the web
  // UI.
  if (!signature) return std::unexpected(signature.error());
  const auto folder = program_folder();
  if (!folder) return std::unexpected(update_error(kUpdateInstallFailed, folder.error()));
  auto staging = UpdateStaging::create(*folder, *seams_.renamer);
  if (!staging) return std::unexpected(std::move(staging.error()));

  const DownloadProgress download{.started = progress.started, .chunk = progress.chunk, .stop = progress.stop};
  if (auto fetched = download_to_file(seams_.https, offer.package_url, staging->package_file(), kPackageLimit,
                                      "package", download);
      !fetched) {
    return std::unexpected(update_error(kUpdateDownloadFailed, fetched.error()));
  }
  // Reports the end of the transfer only; the package can still be refused by the verification
  // that follows.
  if (progress.finished) progress.finished();
  // The file must verify before a VerifiedPackage exists, because its install() unpacks without
  // checking the signature again.
  if (auto verified = verify_minisign_file(*key, *signature, staging->package_file()); !verified) {
    return std::unexpected(refused(verified.error()));
  }
  return std::make_unique<VerifiedPackage>(seams_.renamer, std::move(*staging), offer.version, installs_);
}

std::optional<InstalledUpdate> Updater::installed() const {
  std::lock_guard lock(installs_->mutex);
  // Answers a copy made under the lock, so that a later install does not change what the caller
  // holds.
  return installs_->last;
}

}  // namespace tonwick
