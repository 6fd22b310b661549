#pragma once

// The user's well-known folders as the desktop names them (XDG user dirs).

#include <filesystem>
#include <optional>

namespace tonwick {

// The Documents folder; nothing when the desktop names none.
std::optional<std::filesystem::path> documents_folder();

}  // namespace tonwick
