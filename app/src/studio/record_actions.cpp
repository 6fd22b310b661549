#include "studio/shadowing.h"
#include "studio/snapshots.h"
#include "studio/studio.h"

#include <algorithm>
#include <cstdio>

namespace tonwick {
namespace {

using MachineResult = SessionMachine::Result;

std::optional<MachineResult> run_machine_action(SessionMachine& recorder, std::string_view action) {
  if (action == "stop") return recorder.stop_playback();
  if (action == "press") return recorder.press();
  if (action == "toggle") return recorder.toggle();
  if (action == "release") return recorder.release();
  if (action == "cancel") return recorder.cancel();
  if (action == "hold_loop") return recorder.set_mode(RecordMode::hold_loop);
  if (action == "continuous") return recorder.set_mode(RecordMode::continuous);
  if (action == "finish") {
    return recorder.snapshot().mode == RecordMode::hold_loop ? recorder.release() : recorder.toggle();
  }
  return std::nullopt;
}

// Whether `action` ends the take being recorded, in the recorder's mode.
bool ends_take(std::string_view action, RecordMode mode) {
  return action == "finish" || action == (mode == RecordMode::hold_loop ? "release" : "toggle");
}

bool is_unsaved(const Studio& studio, const std::string& clip_id) {
  return std::ranges::any_of(studio.unsaved_takes, [&](const UnsavedTake& take) {
    return string_member(take.record, "id") == clip_id;
  });
}

// Saves the take the recorder has just finished, once per clip. Its audio is
// kept from the engine's clip as it is now, so that a save that fails can be
// tried again once the engine has moved on.
std::expected<void, std::string> save_finished_take(Studio& studio) {
  const std::optional<ClipSummary>& clip = studio.recorder.clip();
  if (!clip || clip->id == studio.last_saved_clip_id || is_unsaved(studio, clip->id)) return {};
  auto wav = studio.recorder.backend().clip_wav_bytes();
  if (!wav) return std::unexpected(wav.error());
  studio.unsaved_takes.push_back(UnsavedTake{studio.store.new_take_record(*clip, "", false), std::move(*wav), {}});
  return save_unsaved_takes(studio);
}

// Whether `action` starts a take on a recorder that is not recording, in its mode.
bool starts_take(std::string_view action, RecordMode mode) {
  return action == "press" || action == "toggle" || (action == "finish" && mode == RecordMode::continuous);
}

// Starts the accompaniment in a loop when the recorder has just started a take.
std::expected<void, std::string> start_background(Studio& studio) {
  const std::string take_id = *studio.background_take_id;
  const auto index = studio.store.find_recording(take_id, true);
  if (!index) return std::unexpected(index.error());
  const auto bytes = read_take_audio(studio, take_id);
  if (!bytes) return std::unexpected(bytes.error());
  const Json* duration = find_member(studio.store.db.recordings[*index], "duration_ms");
  ClipSummary clip{take_id, {}, duration ? as_non_negative_integer(*duration).value_or(1) : 1};
  if (auto played = studio.background_player.play_clip(std::move(clip), *bytes, true); !played) {
    studio.recorder.cancel();
    return std::unexpected(played.error());
  }
  return {};
}

// Whether the take that `action` ends is heard: a take ended as the program
// ends, or one of a window whose page is away, starts no playback.
enum class Hearing { as_usual, unheard };

std::expected<void, std::string> perform(Studio& studio, std::string_view action, Hearing hearing) {
  if (studio.reference_run) return std::unexpected("reference_in_progress");
  const bool was_recording = studio.recorder.snapshot().phase == Phase::recording;
  // A record key let go after its take has already ended (the program ended it:
  // the input stopped, the window lost its page) must not wipe out the error
  // that says why before the windows have shown it.
  if (action != "release" || was_recording) studio.background_error.reset();

  if ((action == "press" || action == "toggle") && !was_recording) {
    if (auto open = check_session_open(studio.store); !open) return std::unexpected(open.error());
  }
  // A new take never comes before an earlier one is saved.
  if (!was_recording && starts_take(action, studio.recorder.snapshot().mode)) {
    if (auto saved = save_unsaved_takes(studio); !saved) return saved;
  }
  studio.sequence_playing = false;
  studio.comparison_active_id.reset();
  const bool unheard = was_recording && (hearing == Hearing::unheard || page_of_take_away(studio)) &&
                       ends_take(action, studio.recorder.snapshot().mode);
  const bool mini_finish =
      studio.mini_origin && was_recording && (action == "toggle" || action == "finish" || action == "release");

  const std::optional<MachineResult> result =
      unheard ? studio.recorder.finish_unheard() : run_machine_action(studio.recorder, action);
  if (!result) return std::unexpected("unknown_action");

  if (studio.recorder.snapshot().phase != Phase::recording) studio.mini_origin = false;

  if (was_recording) {
    studio.background_player.cancel();
    if (action == "release" || action == "toggle" || action == "finish") {
      if (auto saved = save_finished_take(studio); !saved) return std::unexpected(saved.error());
    }
  } else if (studio.background_take_id && studio.recorder.snapshot().phase == Phase::recording) {
    if (auto started = start_background(studio); !started) return std::unexpected(started.error());
  }

  if (!*result) return std::unexpected(result->error());

  if (mini_finish) {
    const LiveSnapshot recorder = studio.recorder.snapshot();
    if (recorder.phase == Phase::playback_once && recorder.clip) {
      if (auto replay = play_take_clip(studio, recorder.clip->id, true); !replay) {
        return std::unexpected(replay.error());
      }
    }
  }
  return {};
}

}  // namespace

bool page_of_take_away(const Studio& studio) {
  return studio.mini_origin ? studio.pages_away.mini : studio.pages_away.main;
}

std::expected<void, std::string> check_session_open(const Store& store) {
  if (!store.active_session) return {};
  const auto index = store.find_session(*store.active_session, true);
  if (!index) return std::unexpected(index.error());
  if (string_member(store.db.sessions[*index], "status") == "ended") return std::unexpected("session_ended");
  return {};
}

std::expected<void, std::string> perform_record_action(Studio& studio, std::string_view action) {
  return perform(studio, action, Hearing::as_usual);
}

std::expected<void, std::string> finish_take_at_exit(Studio& studio) {
  if (auto interrupted = interrupt_reference_run(studio); !interrupted) return interrupted;
  if (studio.recorder.snapshot().phase == Phase::recording) {
    if (auto finished = perform(studio, "finish", Hearing::unheard); !finished) return finished;
  }
  return save_unsaved_takes(studio);
}

std::string take_not_saved_error(std::string_view reason) {
  return std::string(kTakeNotSaved) + ": " + std::string(reason);
}

std::expected<void, std::string> save_unsaved_takes(Studio& studio) {
  while (!studio.unsaved_takes.empty()) {
    UnsavedTake& take = studio.unsaved_takes.front();
    if (auto stored = studio.store.store_take(take.record, take.wav); !stored) {
      take.reason = stored.error();
      return std::unexpected(take_not_saved_error(take.reason));
    }
    studio.last_saved_clip_id = std::string(string_member(take.record, "id").value_or(""));
    studio.unsaved_takes.erase(studio.unsaved_takes.begin());
  }
  return {};
}

std::string lost_take_text(const UnsavedTake& take) {
  const Json* duration = find_member(take.record, "duration_ms");
  const double seconds = static_cast<double>(duration ? as_non_negative_integer(*duration).value_or(0) : 0) / 1000.0;
  char length[32];
  std::snprintf(length, sizeof length, "%.1f", seconds);
  return "the take " + std::string(string_member(take.record, "id").value_or("")) + " (" + length +
         " s) is lost: it could not be saved: " + take.reason;
}

std::expected<Json, std::string> apply_record_action(Studio& studio, std::string_view action) {
  if (auto done = perform_record_action(studio, action); !done) return std::unexpected(done.error());
  return studio_snapshot(studio);
}

}  // namespace tonwick
