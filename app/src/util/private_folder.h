#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace tonwick {

// Creates `folder` and every missing parent, each readable by the owner only;
// folders that exist already are left as they are. The system's error text on failure.
std::expected<void, std::string> create_private_folders(const std::filesystem::path& folder);

}  // namespace tonwick
