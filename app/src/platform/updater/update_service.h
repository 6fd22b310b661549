#pragma once

// What the shell's updater commands need of an updater: the real one
// (updater.h) or a scripted one in the test host.

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace tonwick {

// A newer release that the update server offers.
struct UpdateOffer {
  std::string current_version{};
  std::string version{};
  std::optional<std::string> date{};
  std::optional<std::string> notes{};
  std::string raw_description{};  // the release description as the server sent it
  std::string package_url{};
  std::string package_signature{};
};

// What an install reports while it runs: the download's start with its content
// length when known, each chunk received, and the end of the download.
struct InstallProgress {
  std::function<void(std::optional<std::uint64_t> content_length)> started;
  std::function<void(std::uint64_t chunk_length)> chunk;
  std::function<void()> finished;
  std::stop_token stop{};
};

// A package downloaded and verified, waiting to be installed; what it holds
// goes with it.
class DownloadedUpdate {
 public:
  virtual ~DownloadedUpdate() = default;
  // Puts the package in place of the running program.
  virtual std::expected<void, std::string> install() = 0;
};

class UpdateService {
 public:
  virtual ~UpdateService() = default;
  // The newer release on offer, nothing when the running version is the newest, or an error text.
  virtual std::expected<std::optional<UpdateOffer>, std::string> check(std::stop_token stop) = 0;
  // Downloads `offer`'s package and verifies its signature.
  virtual std::expected<std::unique_ptr<DownloadedUpdate>, std::string> download(const UpdateOffer& offer,
                                                                                 const InstallProgress& progress) = 0;

  std::expected<void, std::string> download_and_install(const UpdateOffer& offer, const InstallProgress& progress) {
    auto downloaded = download(offer, progress);
    if (!downloaded) return std::unexpected(std::move(downloaded.error()));
    return (*downloaded)->install();
  }
};

}  // namespace tonwick
