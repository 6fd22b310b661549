/*
 * Plays, pauses and stops single takes, and changes a few settings of the view: the active
 * session, the selected memo and the background take. "play_take" is answered for both origins,
 * the other names only for local calls. Starting a take here first ends a running comparison
 * sequence, because its timed step would otherwise start the next queued take once the recorder is
 * idle.
 */
#include "studio/playback_actions.h"

#include "studio/snapshots.h"

namespace tonwick {
namespace {

using Answer = std::expected<Json, std::string>;

// The queue and its index may stay as they are: the comparison code reads them only while the flag
// is set.
void stop_sequence(Studio& studio) {
  studio.sequence_playing = false;
  studio.comparison_active_id.reset();
}

std::expected<void, std::string> play_take_action(Studio& studio, const std::string& take_id, std::string_view action) {
  const LiveSnapshot recorder = studio.recorder.snapshot();
  const bool current = recorder.clip && recorder.clip->id == take_id;
  if (action == "play") {
    const bool playing = recorder.phase == Phase::loop_playback || recorder.phase == Phase::playback_once;
    // "play" on the take that is already in a playback phase resumes it instead of starting it
    // anew.
    if (current && playing) return studio.recorder.resume_playback();
    return play_take_clip(studio, take_id, false);
  }
  if (action == "pause") {
    // The id must name the recorder's clip, so a late request for one take cannot pause another;
    // "stop" keeps the same rule.
    if (!current) return std::unexpected("take_not_active");
    return studio.recorder.pause_playback();
  }
  if (action == "stop") {
    if (!current) return std::unexpected("take_not_active");
    if (auto stopped = studio.recorder.stop_playback(); !stopped) return std::unexpected(stopped.error());
    return {};
  }
  return std::unexpected("invalid_action");
}

Answer play_take(Studio& studio, const Json& arguments, bool local) {
  // Resolved before the sequence is ended, so a take refused here leaves a running comparison
  // alone.
  if (auto resolved = studio.store.resolve_session_take(arguments, local); !resolved) {
    return std::unexpected(resolved.error());
  }
  stop_sequence(studio);
  const auto take_id = required_string_arg(arguments, "take_id");
  if (!take_id) return std::unexpected(take_id.error());
  const std::string action = optional_string_arg(arguments, "action");
  if (auto done = play_take_action(studio, *take_id, action); !done) return std::unexpected(done.error());
  // play_take_action has refused unknown actions by now, so the last case can only be "stop".
  const char* state = action == "play" ? "playing" : action == "pause" ? "paused" : "stopped";
  return Json{{"action", action},
              {"local_playback_only", true},
              {"pause_supported", true},
              {"state", state},
              {"take_id", *take_id}};
}

Answer local_play(Studio& studio, const Json& arguments) {
  stop_sequence(studio);
  const auto take_id = required_string_arg(arguments, "take_id");
  if (!take_id) return std::unexpected(take_id.error());
  const Json* loop = find_member(arguments, "loop");
  // Only a JSON true loops; a missing value, 1 or the string "true" plays without looping.
  const bool looped = loop != nullptr && loop->is_boolean() && loop->get<bool>();
  return studio_view_answer_after(play_take_clip(studio, *take_id, looped));
}

Answer local_background(Studio& studio, const Json& arguments) {
  const auto take_id = required_string_arg(arguments, "take_id");
  if (!take_id) return std::unexpected(take_id.error());
  // The lookup comes first, so an unknown id leaves the earlier background take chosen. Only the
  // id is set here; no playback is started.
  if (auto found = studio.store.find_recording(*take_id, true); !found) return std::unexpected(found.error());
  studio.background_take_id = *take_id;
  return studio_view_answer();
}

}  // namespace

std::optional<Answer> answer_playback_action(Studio& studio, std::string_view name, const Json& arguments,
                                             bool local) {
  // Stands before the origin test because this name is also open to calls that are not local.
  if (name == "play_take") return play_take(studio, arguments, local);
  if (!local) return std::nullopt;
  if (name == "local_view") return studio_view_answer();
  if (name == "local_play") return local_play(studio, arguments);
  if (name == "local_pause") return studio_view_answer_after(studio.recorder.pause_playback());
  if (name == "local_resume") return studio_view_answer_after(studio.recorder.resume_playback());
  if (name == "local_leave") {
    studio.store.active_session.reset();
    return studio_view_answer();
  }
  if (name == "local_clear_memo") {
    studio.store.selected_memo.reset();
    return studio_view_answer();
  }
  if (name == "local_background") return local_background(studio, arguments);
  if (name == "local_background_clear") {
    // Clearing cancels the player as well as forgetting the id, while choosing a background take
    // touches the id alone.
    studio.background_player.cancel();
    studio.background_take_id.reset();
    return studio_view_answer();
  }
  return std::nullopt;
}

}  // namespace tonwick
