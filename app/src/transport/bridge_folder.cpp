/*
 * Keeps one shared handle to the bridge folder, opened on first use and replaced when a caller
 * reports it stale.
 */
#include "transport/bridge_folder.h"

#include "transport/bridge_protocol.h"
#include "util/private_folder.h"

namespace tonwick {

std::expected<std::shared_ptr<const FolderHandle>, std::string> BridgeFolder::current() {
  std::lock_guard lock(mutex_);
  if (open_) return open_;
  return open_locked();
}

std::expected<std::shared_ptr<const FolderHandle>, std::string> BridgeFolder::reopen(
    const std::shared_ptr<const FolderHandle>& stale) {
  std::lock_guard lock(mutex_);
  // If another caller has already replaced `stale`, its newer handle serves here too, without a
  // second reopening.
  if (open_ && open_ != stale) return open_;
  return open_locked();
}

// The caller holds mutex_.
std::expected<std::shared_ptr<const FolderHandle>, std::string> BridgeFolder::open_locked() {
  auto data = FolderHandle::open(data_dir_);
  if (!data) return std::unexpected(data.error());
  auto folder = open_own_folder(*data, kBridgeFolderName);
  if (!folder) return std::unexpected(folder.error());
  // Reached only after both opens succeed, so a failure keeps the previous handle; callers still
  // holding that one keep it alive.
  open_ = std::make_shared<const FolderHandle>(std::move(*folder));
  return open_;
}

}  // namespace tonwick
