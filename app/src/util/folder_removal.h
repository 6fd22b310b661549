#pragma once

#include <filesystem>
#include <string_view>

namespace tonwick {

// Removes everything inside the open folder `folder_fd`, reaching each entry from
// its folder's descriptor and never through a link: a link is removed, not followed.
// False when something stays.
bool remove_folder_contents(int folder_fd);

// Removes the folder `name` of the open folder `parent_fd` with everything in it,
// the same way. A link in its place is neither followed nor removed.
bool remove_folder_at(int parent_fd, std::string_view name);

// The same for the folder at `folder`; only its last component is not followed.
bool remove_folder_tree(const std::filesystem::path& folder);

}  // namespace tonwick
