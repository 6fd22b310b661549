#pragma once

#include "recording_backup/verified_copy.h"

#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>

namespace tonwick {

// Copies the library in the data folder `source` into a new folder
// "Tonwick-backup-<uuid>" inside `destination`: the "audio" folder's take files
// and a copy of "library.json" with the assistant's access switched off. Every
// written file is read back and compared. "BACKUP_INCOMPLETE.txt" marks the folder
// until everything is verified; "BACKUP_COMPLETE.txt" then takes its place.
// Gives the new folder's path or an error text; the data folder is only read,
// and a failed backup folder is left as it is. A `stop` triggered before the backup
// is complete gives kWorkAbandoned (util/work_abandoned.h) once every file copy has
// ended, and the new folder is removed with everything in it.
std::expected<std::filesystem::path, std::string> backup_recordings_blocking(
    const std::filesystem::path& source, const std::filesystem::path& destination, const BackupHooks& hooks = {},
    std::stop_token stop = {});

}  // namespace tonwick
