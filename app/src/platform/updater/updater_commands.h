#pragma once

// The shell's updater commands, as the web UI calls them:
//
//   "plugin:updater|check" {}  -> null, or the offer: {"rid", "currentVersion",
//                                 "version", "date", "body", "rawJson"}
//   "plugin:updater|download_and_install" {"onEvent": channel id, "rid"} -> null once
//                                 installed; the channel gets {"event": "Started",
//                                 "data": {"contentLength"?}}, {"event": "Progress",
//                                 "data": {"chunkLength"}} per chunk, {"event": "Finished"}
//   "plugin:updater|download" {"onEvent", "rid"} -> the resource id of the
//                                 downloaded, verified package; the same progress
//   "plugin:updater|install" {"rid": a downloaded package's resource id} -> null once installed
//   "plugin:resources|close" {"rid"} -> null; the offer or the downloaded package is forgotten
//   "plugin:updater|failed_update" {} -> null, or once {"version", "error": "update_rolled_back: why"}
//                                 when this start put the previous program back after an update
//
// The checks, downloads and installs run on threads of their own; one download
// or install at a time. Going away cancels what runs and joins the threads.

#include "platform/shell/shell_commands.h"
#include "platform/updater/update_leftovers.h"
#include "platform/updater/update_service.h"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace tonwick {

class UpdaterCommands final : public LaterShellCommands {
 public:
  // `failed`: the update that this start put back (sweep_update_leftovers).
  explicit UpdaterCommands(std::shared_ptr<UpdateService> service, std::optional<FailedUpdate> failed = std::nullopt);
  ~UpdaterCommands() override;
  UpdaterCommands(const UpdaterCommands&) = delete;
  UpdaterCommands& operator=(const UpdaterCommands&) = delete;

  bool start(const CommandCall& call, CommandReplyFn reply, ChannelSend send) override;

 private:
  struct Download {
    UpdateOffer offer;
    std::uint64_t channel = 0;
  };

  void check(CommandReplyFn reply);
  // What "download" and "download_and_install" start with: the held offer and
  // the progress channel; the updater is busy from then on.
  std::expected<Download, std::string> begin_download(const CommandCall& call);
  void download(const CommandCall& call, CommandReplyFn reply, ChannelSend send, bool then_install);
  void install(const CommandCall& call, CommandReplyFn reply);
  void close(const CommandCall& call, const CommandReplyFn& reply);
  void report_failed_update(const CommandReplyFn& reply);
  void run(std::function<void(std::stop_token)> work);
  void finish_work();

  std::shared_ptr<UpdateService> service_;
  std::mutex mutex_;
  // Offers and downloaded packages by resource id, from one count.
  std::map<std::uint64_t, UpdateOffer> offers_;
  std::map<std::uint64_t, std::shared_ptr<DownloadedUpdate>> downloads_;
  std::uint64_t next_id_ = 1;
  std::optional<FailedUpdate> failed_;
  bool busy_ = false;
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Worker> workers_;
};

}  // namespace tonwick
