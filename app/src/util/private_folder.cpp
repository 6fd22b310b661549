#include "util/private_folder.h"

#include "util/os_error.h"

#include <sys/stat.h>

#include <cerrno>

namespace tonwick {

std::expected<void, std::string> create_private_folders(const std::filesystem::path& folder) {
  std::filesystem::path reached;
  for (const std::filesystem::path& part : folder) {
    reached /= part;
    struct stat info {};
    if (::stat(reached.c_str(), &info) == 0) continue;
    if (::mkdir(reached.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(last_os_error_text());
  }
  return {};
}

}  // namespace tonwick
