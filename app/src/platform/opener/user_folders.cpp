#include "platform/opener/user_folders.h"

#include <glib.h>

namespace tonwick {

std::optional<std::filesystem::path> documents_folder() {
  // Owned by GLib, which caches the folders for the life of the process.
  const gchar* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  if (folder == nullptr) return std::nullopt;
  return std::filesystem::path(folder);
}

}  // namespace tonwick
