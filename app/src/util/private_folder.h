#pragma once

#include "util/folder_handle.h"

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tonwick {

// Creates `folder` and every missing parent, each readable by the owner only;
// folders that exist already are left as they are. The system's error text on failure.
std::expected<void, std::string> create_private_folders(const std::filesystem::path& folder);

// Creates `folder` as create_private_folders does and makes sure that it is this
// user's own and private: a folder of another user (or a link to a folder that
// another user made) is refused, and one of ours that others may enter is made
// owner-only (0700). Parents are not changed. The system's error text on failure;
// a folder of another user is named in the error.
std::expected<void, std::string> prepare_own_private_folder(const std::filesystem::path& folder);

// The same for the sub-folder `name` of `parent`, created (owner-only) when it is
// missing, and opened: its handle.
std::expected<FolderHandle, std::string> open_own_private_folder(const FolderHandle& parent, std::string_view name);

// Opens the sub-folder `name` of `parent` when it is this user's own, by the same
// rule, without creating or changing it: its handle, or the system's error text.
std::expected<FolderHandle, std::string> open_own_folder(const FolderHandle& parent, std::string_view name);

}  // namespace tonwick
