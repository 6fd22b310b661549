#pragma once

// The test host's updater: answers checks and installs as a test scripts them
// over the command channel, so that the web UI's update notice can be driven
// through every state without a server or a package.
//
//   {"updater": {"check": null}}                      nothing newer (the default)
//   {"updater": {"check": {"version": "0.8.0", "notes": "...", "date": "..."}}}
//   {"updater": {"check": {"error": "text"}}}         the check fails with that text
//   {"updater": {"install": {"content_length": 1000 or null, "chunks": [400, 600],
//                            "hold": true, "error": "text"}}}
//       an install reports Started with the length, one Progress per chunk and,
//       unless it fails with "error", Finished; with "hold" it waits after the
//       chunks until {"updater_release": true}
//   {"updater_state": true}  ->  {"checks", "installs", "restarts", "holding"}
//
// Each "updater" request replaces only the members it names.

#include "platform/updater/update_service.h"
#include "util/json.h"

#include <condition_variable>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace tonwick {

class ScriptedUpdater final : public UpdateService {
 public:
  std::expected<std::optional<UpdateOffer>, std::string> check(std::stop_token stop) override;
  std::expected<std::unique_ptr<DownloadedUpdate>, std::string> download(const UpdateOffer& offer,
                                                                         const InstallProgress& progress) override;

  // Takes a script (the value of "updater" above), or answers what is wrong with it.
  std::expected<void, std::string> script(const Json& script);
  // Lets a held install go on.
  void release();
  // The program's restart, which the host only counts.
  void restart();
  Json state() const;

 private:
  struct InstallScript {
    std::optional<std::uint64_t> content_length{};
    std::vector<std::uint64_t> chunks{};
    bool hold = false;
    std::optional<std::string> error{};
  };

  mutable std::mutex mutex_;
  std::condition_variable_any changed_;
  Json check_ = nullptr;
  InstallScript install_{};
  bool holding_ = false;
  bool released_ = false;
  int checks_ = 0;
  int installs_ = 0;
  int restarts_ = 0;
};

}  // namespace tonwick
