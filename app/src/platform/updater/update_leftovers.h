#pragma once

// What updates leave beside the program folder, in the staging folders of
// program_folder.h: a download or install that was killed leaves its folder (up
// to a gigabyte), a trial leaves the previous program until the new one
// confirms, and a trial that put the previous program back leaves its report.
// Only folders of the updater's own naming are touched, only this user's, and
// never through a link: a link of that name, a folder of another user or one
// that another running instance holds locked stays as it is.

#include <filesystem>
#include <optional>
#include <string>

namespace tonwick {

// An update that was put back because the new program did not start.
struct FailedUpdate {
  std::string version{};
  std::string reason{};
};

// At start: removes the staging folders that no install uses and no trial
// waits on, and answers the report of a trial that put this program back.
// Does nothing unless the program folder holds a Tonwick, so that a folder that
// may hold the only copy of the program is never removed.
std::optional<FailedUpdate> sweep_update_leftovers(const std::filesystem::path& program_folder);

// Once the program has shown its page: confirms a trial of this program (its
// marker goes, so that the watcher leaves it) and removes the previous program
// that waited for it. A trial the watcher has claimed already stays as it is.
void confirm_installed_update(const std::filesystem::path& program_folder);

}  // namespace tonwick
