#pragma once

// The trial of an installed update: the previous program folder is kept in
// the staging folder until the new program has started and shown its page,
// which it confirms by removing the trial marker there (confirm_installed_update,
// update_leftovers.h). The restart forks a watcher first: when the new program
// ends before it confirms, or has not confirmed within kTrialLimit, the watcher
// claims the marker (renames it to the failure report, so that a late
// confirmation finds nothing), ends the new program, swaps the previous folder
// back in and starts the previous program, which finds the report at its start.
//
//   .<folder>.update-XXXXXX/trial     the new version; present while the trial runs
//   .<folder>.update-XXXXXX/failed    the new version, a line break and why it was put back

#include "platform/updater/folder_swap.h"

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tonwick {

inline constexpr std::string_view kTrialMarkerName = "trial";
inline constexpr std::string_view kFailedReportName = "failed";

// How long the new program has to show its page: a first start after an update
// reads the library and starts the web engine from a cold disk cache, which
// takes a few seconds on a slow machine; a new program that hangs keeps the
// user waiting no longer than this. One that ends is put back at once.
inline constexpr std::chrono::milliseconds kTrialLimit{30'000};

// An update in place whose previous program waits in the staging folder.
struct InstalledUpdate {
  std::filesystem::path program_folder{};
  std::filesystem::path staging{};
  std::filesystem::path previous{};  // the previous program's folder, inside `staging`
};

enum class TrialOutcome {
  confirmed,     // the new program confirmed; nothing more to do
  restored,      // the previous program is back in the program folder
  not_restored,  // the previous program could not be put back and is still at `previous`
};

class UpdateTrial {
 public:
  explicit UpdateTrial(const InstalledUpdate& installed, std::chrono::milliseconds limit = kTrialLimit);

  // Watches the program whose pidfd is `program` until it confirms, ends or
  // runs out of time, and puts the previous program back when it did not
  // confirm. Allocates nothing and makes only system calls.
  TrialOutcome watch(int program, const FolderRenamer& renamer) const;

  // The program file to start after `outcome`: the program folder's, or the kept previous one's.
  const char* program_to_start(TrialOutcome outcome) const;

  // Forks a watcher for this process (which is about to exec the new program)
  // that starts the program `program_to_start` with `arguments` when it puts the
  // previous one back. Returns once the watcher runs on its own.
  std::expected<void, std::string> watch_in_background(char* const arguments[]) const;

 private:
  std::chrono::milliseconds limit_;
  std::string program_folder_;
  std::string previous_;
  std::string aside_;
  std::string marker_;
  std::string report_;
  std::string restored_program_;
  std::string kept_program_;
  std::string timeout_reason_;
};

}  // namespace tonwick
