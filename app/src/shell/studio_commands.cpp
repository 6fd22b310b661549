#include "shell/studio_commands.h"

#include "shell/mini_window.h"
#include "shell/window_theme_apply.h"
#include "studio/mini_actions.h"
#include "studio/snapshots.h"
#include "studio/tool_handler.h"
#include "util/json_writer.h"
#include "voice_pitch/pitch_track.h"

#include <optional>
#include <string>

namespace tonwick {
namespace {

CommandReply json_reply(const std::expected<Json, std::string>& result) {
  if (!result) return std::unexpected(result.error());
  return to_compact_json(*result);
}

// Whether the operation changes what the stored theme may be.
bool touches_theme(std::string_view name, const Json& args) {
  if (name == "local_settings_reset") return true;
  return name == "local_settings" && args.is_object() && args.contains("theme");
}

}  // namespace

CommandReply operate_command(ShellContext& context, std::string_view name, const Json& args) {
  std::optional<std::string> theme;
  CommandReply reply;
  {
    auto studio = context.state.studio.lock();
    if (!studio) return std::unexpected(studio.error());
    reply = json_reply(handle_tool(**studio, name, args, /*local=*/true));
    if (reply && touches_theme(name, args)) theme = (*studio)->store.db.theme;
  }
  if (theme) apply_theme_to_all_windows(context.shell, *theme);
  return reply;
}

CommandReply overview_command(AppState& state) {
  auto studio = state.studio.lock();
  if (!studio) return std::unexpected(studio.error());
  std::string text;
  write_studio_snapshot_text(**studio, text);
  return text;
}

CommandReply live_snapshot_command(AppState& state) {
  auto studio = state.studio.lock();
  if (!studio) return std::unexpected(studio.error());
  return to_compact_json(studio_live_snapshot(**studio));
}

CommandReply record_action_command(AppState& state, std::string_view action) {
  auto studio = state.studio.lock();
  if (!studio) return std::unexpected(studio.error());
  return json_reply(apply_record_action(**studio, action));
}

CommandReply mini_record_action_command(AppState& state, std::string_view action, std::string_view caller_label) {
  if (caller_label != kMiniWindowLabel) return std::unexpected(std::string("mini_window_required"));
  auto studio = state.studio.lock();
  if (!studio) return std::unexpected(studio.error());
  return json_reply(mini_action(**studio, action));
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
