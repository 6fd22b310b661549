/*
 * Lets the user pick a folder and backs the recordings up into it as a blocking job, answering
 * with the resulting folder's path as JSON. The picker runs before the application lock is taken,
 * so an open dialog does not hold up other users of the studio; the check for a busy studio waits
 * until the job has the lock.
 */
#include "shell/backup_command.h"

#include "recording_backup/recording_backup.h"
#include "shell/blocking_job.h"
#include "shell/mini_window.h"
#include "util/json_writer.h"
#include "util/utf8.h"

#include <filesystem>
#include <optional>
#include <utility>

namespace tonwick {
namespace {

// Something records, plays or runs a shadowing round: the library must not be copied now.
bool studio_busy(Studio& studio) {
  return studio.recorder.snapshot().phase != Phase::idle ||
         studio.background_player.snapshot().phase != Phase::idle || studio.reference_run.has_value();
}

// A backup that the program's end abandons answers as a cancelled folder picker does.
CommandReply backup_under_lock(AppState& state, const std::filesystem::path& chosen_folder) {
  auto studio = state.studio.lock();
  if (!studio) return std::unexpected(std::string(unavailable_code(JobFamily::backup)));
  // The lock is kept from this check to the end of the copy, so nothing that needs it can start a
  // take in between.
  if (studio_busy(**studio)) return std::unexpected(std::string("settings_busy"));
  const std::stop_token stop = state.work_stop.token();
  auto folder = backup_recordings_blocking((*studio)->store.root(), chosen_folder, {}, stop);
  // Tested before the general error; a backup that finished in spite of the stop still answers
  // with its path.
  if (!folder && stop.stop_requested()) return std::string("null");
  if (!folder) return std::unexpected(folder.error());
  return to_compact_json(Json(utf8_lossy(folder->native())));
}

}  // namespace

CommandReply backup_recordings_command(ShellContext& context, std::string_view caller_label) {
  if (caller_label != kMainWindowLabel) return std::unexpected(std::string("main_window_required"));
  std::optional<std::filesystem::path> start_folder;
  if (context.documents_folder) start_folder = context.documents_folder();
  auto chosen = context.dialogs.pick_folder(start_folder);
  if (!chosen) return std::unexpected(chosen.error());
  // The outer result carries the dialog's failure, the inner optional a cancelled choice.
  if (!*chosen) return std::string("null");
  return run_blocking_job(context.jobs, JobFamily::backup,
                          [&state = context.state, folder = std::move(**chosen)] {
                            return backup_under_lock(state, folder);
                          });
}

}  // namespace tonwick
