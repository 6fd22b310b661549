#pragma once

#include "studio/studio.h"
#include "transport/app_version.h"

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tonwick {

// Answers "get_status" and "launch_app" for either origin, and the web UI's
// "local_storage_info", "local_open_windows_settings" and
// "local_open_recordings_folder"; nothing for any other name or origin.
// `recording`: the recorder's phase was "recording" when the call began.
std::optional<std::expected<Json, std::string>> answer_system_action(Studio& studio, std::string_view name,
                                                                     const Json& arguments, bool local,
                                                                     bool recording);

// The bytes of the regular files directly in `folder` whose extension is "wav"
// in any letter case; links, sub-folders and entries that cannot be read add
// nothing. The operating system's error text when the folder cannot be listed.
std::expected<std::uint64_t, std::string> recordings_folder_stats(const std::filesystem::path& folder);

}  // namespace tonwick
