#pragma once

// The shell's updater commands, as the web UI calls them:
//
//   "plugin:updater|check" {}  -> null, or the offer: {"rid", "currentVersion",
//                                 "version", "date", "body", "rawJson"}
//   "plugin:updater|download_and_install" {"onEvent": channel id, "rid"} -> null once
//                                 installed; the channel gets {"event": "Started",
//                                 "data": {"contentLength"?}}, {"event": "Progress",
//                                 "data": {"chunkLength"}} per chunk, {"event": "Finished"}
//   "plugin:resources|close" {"rid"} -> null; the offer is forgotten
//
// The checks and the install run on threads of their own; one install at a time.
// Going away cancels what runs and joins the threads.

#include "platform/shell/shell_commands.h"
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
  explicit UpdaterCommands(std::shared_ptr<UpdateService> service);
  ~UpdaterCommands() override;
  UpdaterCommands(const UpdaterCommands&) = delete;
  UpdaterCommands& operator=(const UpdaterCommands&) = delete;

  bool start(const CommandCall& call, CommandReplyFn reply, ChannelSend send) override;

 private:
  void check(CommandReplyFn reply);
  void install(const CommandCall& call, CommandReplyFn reply, ChannelSend send);
  void close(const CommandCall& call, const CommandReplyFn& reply);
  void run(std::function<void(std::stop_token)> work);

  std::shared_ptr<UpdateService> service_;
  std::mutex mutex_;
  std::map<std::uint64_t, UpdateOffer> offers_;  // by resource id
  std::uint64_t next_id_ = 1;
  bool installing_ = false;
  struct Worker {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::list<Worker> workers_;
};

}  // namespace tonwick
