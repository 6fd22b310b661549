#include "shell/studio_commands.h"

#include "platform/shell/main_thread.h"
#include "shell/before_exit.h"
#include "shell/mini_window.h"
#include "shell/window_events.h"
#include "shell/window_theme_apply.h"
#include "studio/mini_actions.h"
#include "studio/snapshots.h"
#include "studio/tool_handler.h"
#include "util/json_writer.h"
#include "voice_pitch/pitch_track.h"

#include <cstdio>
#include <optional>
#include <string>

namespace tonwick {
namespace {

CommandReply json_reply(const std::expected<Json, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return to_compact_json(*result);
}

// Pages keep the studio's snapshots and get each as a change of the one they hold.
constexpr std::string_view kStudioSnapshotKind = "studio_snapshot";
constexpr std::string_view kLiveSnapshotKind = "live_snapshot";

CommandResult studio_snapshot_result(Studio& studio) {
  return CommandResult(std::string(kStudioSnapshotKind), studio_snapshot_parts(studio));
}

// An operation that answers the studio's view gives it as parts too, so that the
// page receives only what the operation changed instead of the whole library.
CommandReply operation_reply(Studio& studio, const std::expected<Json, std::string>& result) {
  if (result && is_studio_view_answer(*result)) return studio_snapshot_result(studio);
  return json_reply(result);
}

// The user's choice, offered after a close was refused because a take could
// not be saved, to quit without that take.
constexpr std::string_view kQuitWithoutUnsavedTake = "local_quit_without_take";

// The kept take is tried once more, then given up, with what is lost on
// standard error; the program ends as the close would have ended it.
CommandReply quit_without_unsaved_take(ShellContext& context) {
  {
    auto studio = context.state.studio.lock();
    if (!studio) return std::unexpected(studio.error());
    if (!save_unsaved_takes(**studio)) {
      for (const std::string& lost : give_up_unsaved_takes(**studio)) {
        std::fprintf(stderr, "Tonwick: %s\n", lost.c_str());
      }
    }
  }
  if (!context.shell.post_to_main([&context] { end_program(context); })) {
    return std::unexpected(std::string(kShellStopped));
  }
  return std::string("null");
}

// Whether the operation changes what the stored theme may be.
bool touches_theme(std::string_view name, const Json& args) {
  if (name == "local_settings_reset") return true;
  return name == "local_settings" && args.is_object() && args.contains("theme");
}

}  // namespace

CommandReply operate_command(ShellContext& context, std::string_view name, const Json& args) {
  if (name == kQuitWithoutUnsavedTake) return quit_without_unsaved_take(context);
  std::optional<std::string> theme;
  CommandReply reply;
  {
    auto studio = context.state.studio.lock();
    if (!studio) return std::unexpected(studio.error());
    reply = operation_reply(**studio, answer_operation(**studio, name, args, /*local=*/true));
    if (reply && touches_theme(name, args)) theme = (*studio)->store.db.theme;
  }
  if (theme) apply_theme_to_all_windows(context.shell, *theme);
  return reply;
}

std::expected<FileQuestion, std::string> file_question_command(AppState& state, std::string_view name,
                                                               const Json& args) {
  auto studio = state.studio.lock();
  if (!studio) return std::unexpected(studio.error());
  return file_question(**studio, name, args);
}

CommandReply chosen_file_command(AppState& state, std::string_view name, const Json& args,
                                 const std::optional<std::filesystem::path>& chosen) {
  auto studio = state.studio.lock();
  if (!studio) return std::unexpected(studio.error());
  return operation_reply(**studio, answer_chosen_file(**studio, name, args, chosen, state.work_stop.token()));
}

CommandReply overview_command(AppState& state) {
  auto studio = state.studio.lock();
  if (!studio) return std::unexpected(studio.error());
  return studio_snapshot_result(**studio);
}

CommandReply live_snapshot_command(AppState& state) {
  auto studio = state.studio.lock();
  if (!studio) return std::unexpected(studio.error());
  return CommandResult(std::string(kLiveSnapshotKind), studio_live_snapshot_parts(**studio));
}

CommandReply record_action_command(AppState& state, std::string_view action) {
  auto studio = state.studio.lock();
  if (!studio) return std::unexpected(studio.error());
  if (auto done = perform_record_action(**studio, action); !done) return std::unexpected(done.error());
  return studio_snapshot_result(**studio);
}

CommandReply mini_record_action_command(AppState& state, std::string_view action, std::string_view caller_label) {
  if (caller_label != kMiniWindowLabel) return std::unexpected(std::string("mini_window_required"));
  auto studio = state.studio.lock();
  if (!studio) return std::unexpected(studio.error());
  if (auto done = perform_mini_action(**studio, action); !done) return std::unexpected(done.error());
  return studio_snapshot_result(**studio);
}

CommandReply voice_pitch_live_command(AppState& state) {
  LivePitch pitch;
  {
    auto studio = state.studio.lock();
    if (!studio) return std::unexpected(std::string("pitch_unavailable"));
    pitch = (*studio)->recorder.backend().live_pitch();
  }
  return serialize_live_pitch(pitch);
}

}  // namespace tonwick
