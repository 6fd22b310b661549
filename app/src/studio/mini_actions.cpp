/*
 * Turns the mini window's action words into recorder calls, partly through perform_record_action
 * and partly as local operations through answer_operation. studio.mini_origin ties a recording to
 * this window: starting or finishing one here sets it, and finish_mini_take acts only when it is
 * set. While studio.reference_run is set, every action is refused.
 */
#include "studio/mini_actions.h"

#include "studio/snapshots.h"
#include "studio/tool_handler.h"

namespace tonwick {
namespace {

Phase recorder_phase(Studio& studio) { return studio.recorder.snapshot().phase; }

bool is_playing(Phase phase) { return phase == Phase::loop_playback || phase == Phase::playback_once; }

using Done = std::expected<void, std::string>;

Done done_of(const std::expected<Json, std::string>& answer) {
  if (!answer) return std::unexpected(answer.error());
  return {};
}

Done start_take(Studio& studio, std::string_view action) {
  // Playback has to end before a take starts; if stopping fails, no recording is attempted.
  if (is_playing(recorder_phase(studio))) {
    if (auto stopped = perform_record_action(studio, "stop"); !stopped) return stopped;
  }
  auto done = perform_record_action(studio, action);
  // The phase is read back instead of trusting the result, so the flag is set only if a recording
  // is really running. A toggle that leaves another phase does not set it.
  if (recorder_phase(studio) == Phase::recording) studio.mini_origin = true;
  return done;
}

Done replay(Studio& studio) {
  const LiveSnapshot recorder = studio.recorder.snapshot();
  if (recorder.phase == Phase::recording) return std::unexpected("recording_in_progress");
  if (!recorder.clip) return std::unexpected("recording_not_found");
  // Replays the clip the recorder holds, looped; done_of keeps only the error of the answer.
  return done_of(answer_operation(studio, "local_play", Json{{"take_id", recorder.clip->id}, {"loop", true}}, true));
}

Done change_mode(Studio& studio, RecordMode mode) {
  if (recorder_phase(studio) == Phase::recording) return std::unexpected("녹음 중에는 모드를 바꿀 수 없습니다");
  studio.recorder.force_mode(mode);
  studio.recorder.snapshot();
  return {};
}

}  // namespace

std::expected<void, std::string> perform_mini_action(Studio& studio, std::string_view action) {
  if (studio.reference_run) return std::unexpected("mini_reference_busy");
  if (action == "stop") return perform_record_action(studio, "stop");
  if (action == "press" || action == "toggle") return start_take(studio, action);
  if (action == "finish" || action == "release") {
    // This must come before the action, while the phase still shows the recording. A take started
    // elsewhere but finished here thus counts as the mini window's.
    if (recorder_phase(studio) == Phase::recording) studio.mini_origin = true;
    return perform_record_action(studio, action);
  }
  if (action == "pause") return done_of(answer_operation(studio, "local_pause", Json::object(), true));
  if (action == "resume") return done_of(answer_operation(studio, "local_resume", Json::object(), true));
  if (action == "replay") return replay(studio);
  if (action == "hold_loop") return change_mode(studio, RecordMode::hold_loop);
  if (action == "continuous") return change_mode(studio, RecordMode::continuous);
  return std::unexpected("unknown_mini_action");
}

std::expected<Json, std::string> mini_action(Studio& studio, std::string_view action) {
  if (auto done = perform_mini_action(studio, action); !done) return std::unexpected(done.error());
  return studio_snapshot(studio);
}

// Having nothing to finish is a success, so callers need not check the state first.
std::expected<void, std::string> finish_mini_take(Studio& studio) {
  if (!studio.mini_origin) return {};
  if (recorder_phase(studio) != Phase::recording) return {};
  return perform_record_action(studio, "finish");
}

}  // namespace tonwick
