#pragma once

#include "util/folder_handle.h"

#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

namespace tonwick {

// twk-mcp's way into the bridge folder of its data folder. The folder is opened
// once, by the rule by which the application opens it at its start (this
// user's folder, a link only when it is this user's), and every file is then
// reached through that handle: a rename of the data folder or of "MCPBridge",
// or a link put in their place, does not move where requests are written and
// answers read. It is opened again from its path only when no running
// application can be seen through the handle (none had started yet, or it has
// stopped), which is when an application that starts opens the path anew too.
// Shared by every thread of the server.
class BridgeFolder {
 public:
  explicit BridgeFolder(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}
  BridgeFolder(const BridgeFolder&) = delete;
  BridgeFolder& operator=(const BridgeFolder&) = delete;

  // The folder as it is open now, opened first when it is not; the system's
  // error text when it cannot be opened.
  std::expected<std::shared_ptr<const FolderHandle>, std::string> current();
  // Opens the folder again from its path, unless another thread already has
  // since `stale` was handed out; the folder open then.
  std::expected<std::shared_ptr<const FolderHandle>, std::string> reopen(
      const std::shared_ptr<const FolderHandle>& stale);

  const std::filesystem::path& data_dir() const { return data_dir_; }

 private:
  std::expected<std::shared_ptr<const FolderHandle>, std::string> open_locked();

  const std::filesystem::path data_dir_;
  std::mutex mutex_;
  std::shared_ptr<const FolderHandle> open_;  // guarded by mutex_
};

}  // namespace tonwick
