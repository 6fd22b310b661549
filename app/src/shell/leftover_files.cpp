#include "shell/leftover_files.h"

#include "store/store.h"
#include "transport/bridge_protocol.h"
#include "util/atomic_file.h"
#include "util/folder_listing.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace tonwick {
namespace {

bool is_library_file_name(std::string_view name) { return name == kLibraryFileName; }

bool is_written_by_bridge_service(std::string_view name) {
  return name == kStatusFileName || name.ends_with(kResponseSuffix);
}

// Removes the regular files in `folder` that are the atomic writer's temporary
// files of a target for which `ours` holds. A folder that cannot be listed is left alone.
void remove_temporary_files_of(const std::filesystem::path& folder, bool (*ours)(std::string_view target)) {
  auto listing = FolderListing::open(folder);
  if (!listing) return;
  while (const auto name = listing->next()) {
    const auto target = atomic_write_target(*name);
    if (!target || !ours(*target)) continue;
    const std::string entry(*name);
    struct stat info {};
    if (::fstatat(listing->fd(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)) continue;
    ::unlinkat(listing->fd(), entry.c_str(), 0);
  }
}

}  // namespace

void remove_leftover_temporary_files(const std::filesystem::path& data_folder) {
  remove_temporary_files_of(data_folder, is_library_file_name);
  remove_temporary_files_of(data_folder / kAudioFolderName, is_take_file_name);
  remove_temporary_files_of(bridge_dir(data_folder), is_written_by_bridge_service);
}

}  // namespace tonwick
