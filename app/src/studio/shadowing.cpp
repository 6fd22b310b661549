/*
 * Runs shadowing rounds: the reference take plays, a gap passes, the user's repetition is recorded
 * for as long as the reference lasts, and it is played back. The state of a run lives in
 * studio.reference_run; the timed step and the control action take it out, work on it, and put it
 * back only if the run goes on. Ending a run gives the recorder its earlier mode back and leaves
 * the outcome in studio.reference_result. Repetitions go through the ordinary record actions and
 * are then tagged with their reference and round.
 */
#include "studio/shadowing.h"

#include "store/tool_rules.h"
#include "studio/snapshots.h"
#include "studio/tool_handler.h"

#include <algorithm>
#include <array>
#include <chrono>

namespace tonwick {
namespace {

using Answer = std::expected<Json, std::string>;
using Status = std::expected<void, std::string>;

constexpr std::uint64_t kMaxRounds = 999;
constexpr std::uint64_t kMaxGapSeconds = 10;

// Errors of a control action's own arguments; the run goes on unchanged after them.
constexpr std::array<std::string_view, 4> kArgumentErrors = {"invalid_reference_action", "invalid_setting",
                                                             "invalid_voice", "missing_voice"};

Phase recorder_phase(Studio& studio) { return studio.recorder.snapshot().phase; }

// Leaves the studio without a run, and the caller must put it back if it is to continue. While a
// run is set, perform_record_action answers "reference_in_progress", so a round could neither
// start nor finish its own recording.
std::optional<ReferenceRun> take_run(Studio& studio) { return std::exchange(studio.reference_run, std::nullopt); }

// Rounds down: 1999 ms count as 1 second, so a gap of 2 seconds is over only at 2000 ms. A start
// time ahead of the clock counts as 0 instead of wrapping to a huge unsigned number.
std::uint64_t whole_units_since(const Studio& studio, const ReferenceRun& run, auto unit) {
  const auto elapsed = std::chrono::duration_cast<decltype(unit)>(studio.clock->now() - run.stage_started).count();
  return elapsed < 0 ? 0 : static_cast<std::uint64_t>(elapsed);
}

std::uint64_t seconds_in_stage(const Studio& studio, const ReferenceRun& run) {
  return whole_units_since(studio, run, std::chrono::seconds{});
}

std::uint64_t milliseconds_in_stage(const Studio& studio, const ReferenceRun& run) {
  return whole_units_since(studio, run, std::chrono::milliseconds{});
}

// Restarts the stage clock, which only the "ready" and "recording" stages read; moves to
// "reference" and "playback" set the stage directly.
void enter_stage(Studio& studio, ReferenceRun& run, std::string_view stage) {
  run.stage = stage;
  run.stage_started = studio.clock->now();
}

// An unsigned integer argument within [minimum, maximum], or the fallback for anything else.
std::uint64_t bounded_option(const Json& arguments, std::string_view name, std::uint64_t minimum,
                             std::uint64_t maximum, std::uint64_t fallback) {
  // For `rounds`, 0 becomes 1 and 5000 becomes 999, while a missing or non-numeric value gives the
  // fallback of 3.
  const Json* value = find_member(arguments, name);
  const auto number = value ? as_non_negative_integer(*value) : std::nullopt;
  return number ? std::clamp(*number, minimum, maximum) : fallback;
}

// Missing and non-boolean look the same to the caller: starting a run falls back to false,
// set_repeat refuses.
std::optional<bool> boolean_option(const Json& arguments, std::string_view name) {
  const Json* value = find_member(arguments, name);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

// The reference take's length, which is also the length of every repetition.
std::expected<std::uint64_t, std::string> reference_duration(const Json& record) {
  const auto value = take_length_ms(record);
  // A length of 0 would end each recording at the first timed step, so it is refused along with an
  // unknown one.
  if (!value || *value == 0) return std::unexpected("reference_too_long");
  return *value;
}

// Plays once even when repeat_playback is on, because the step to "ready" waits for the recorder
// to fall idle. Stage and voice change only after playback has started.
Status play_reference(Studio& studio, ReferenceRun& run) {
  if (auto played = play_take_clip(studio, run.take_id, false); !played) return played;
  run.stage = "reference";
  run.voice = "reference";
  return {};
}

// What the playback stage plays for a voice: the reference take or the last own take.
std::expected<std::string, std::string> voice_target(const ReferenceRun& run, std::string_view voice) {
  if (voice == "reference") return run.take_id;
  if (run.takes.empty()) return std::unexpected("recording_not_found");
  // A retried round adds another take, so the newest one is the last element and not the one at
  // the round's index.
  return run.takes.back();
}

// A round's take that could not be saved is kept (record_actions.cpp) with its round, for when it is.
void tag_kept_round_take(Studio& studio, const ReferenceRun& run) {
  const std::optional<ClipSummary>& clip = studio.recorder.clip();
  if (!clip || studio.unsaved_takes.empty()) return;
  Json& record = studio.unsaved_takes.back().record;
  // The newest unsaved take may stem from another recording, so only the one matching the
  // recorder's clip is tagged. The tags sit in the record that save_unsaved_takes later stores.
  if (string_member(record, "id") != clip->id) return;
  record["reference_id"] = run.take_id;
  record["reference_round"] = run.round;
}

Status tag_round_take(Studio& studio, ReferenceRun& run, const std::string& take_id) {
  const auto index = studio.store.find_recording(take_id, true);
  if (!index) return std::unexpected(index.error());
  Json& record = studio.store.db.recordings[*index];
  record["reference_id"] = run.take_id;
  record["reference_round"] = run.round;
  if (auto saved = studio.store.save(); !saved) return saved;
  // Added only after the save, so run.takes lists takes whose tags have been stored.
  run.takes.push_back(take_id);
  return {};
}

// Starts the round's recording; no accompaniment plays under a repetition.
Status start_round_recording(Studio& studio) {
  // The record action starts the accompaniment whenever background_take_id is set, so the id is
  // lifted out for the call. It is put back before the result is checked, so a failed start does
  // not lose the user's choice.
  std::optional<std::string> background = std::exchange(studio.background_take_id, std::nullopt);
  const auto toggled = perform_record_action(studio, "toggle");
  studio.background_take_id = std::move(background);
  if (!toggled) return std::unexpected(toggled.error());
  return {};
}

enum class RunFate { goes_on, complete };

// Makes at most one stage change per call, so a run moves on only while it is called repeatedly.
// The caller must hold the run outside the studio.
std::expected<RunFate, std::string> step_stage(Studio& studio, ReferenceRun& run) {
  const Phase phase = recorder_phase(studio);
  if (run.stage == "reference") {
    if (phase == Phase::idle) enter_stage(studio, run, "ready");
  } else if (run.stage == "ready") {
    if (seconds_in_stage(studio, run) >= run.gap_seconds) {
      if (auto started = start_round_recording(studio); !started) return std::unexpected(started.error());
      // Entered after the recorder has started, so the time spent starting it is not taken from
      // the repetition.
      enter_stage(studio, run, "recording");
    }
  } else if (run.stage == "recording") {
    // With a reference of 3200 ms, the first step at or after 3200 ms ends the take, so it can run
    // slightly longer than the reference.
    if (milliseconds_in_stage(studio, run) >= run.duration_ms) {
      if (auto finished = finish_reference_round(studio, run); !finished) return std::unexpected(finished.error());
    }
  } else if (run.stage == "playback" && phase == Phase::idle) {
    // With 3 rounds, playback ending in round 2 moves on to round 3 and plays the reference again;
    // ending in round 3, it completes the run.
    if (run.round >= run.rounds) return RunFate::complete;
    ++run.round;
    if (auto played = play_reference(studio, run); !played) return std::unexpected(played.error());
  }
  return RunFate::goes_on;
}

Status toggle_pause(Studio& studio) {
  if (studio.recorder.snapshot().paused) return studio.recorder.resume_playback();
  return studio.recorder.pause_playback();
}

std::expected<bool, std::string> choose_voice(Studio& studio, ReferenceRun& run, const Json& arguments) {
  const auto voice = required_string_arg(arguments, "voice");
  if (!voice) return std::unexpected(voice.error());
  if (*voice != "reference" && *voice != "own") return std::unexpected("invalid_voice");
  const auto target = voice_target(run, *voice);
  if (!target) return std::unexpected(target.error());
  // The voice is recorded only once its clip plays, so set_repeat, which replays run.voice, never
  // picks up a voice that failed to start.
  if (auto played = play_take_clip(studio, *target, run.repeat_playback); !played) {
    return std::unexpected(played.error());
  }
  run.voice = *voice;
  return true;
}

std::expected<bool, std::string> set_repeat(Studio& studio, ReferenceRun& run, const Json& arguments) {
  const auto enabled = boolean_option(arguments, "enabled");
  if (!enabled) return std::unexpected("invalid_setting");
  run.repeat_playback = *enabled;
  // Applying the new repeat setting means playing the clip anew, so the paused state is read first
  // and restored afterwards.
  const bool was_paused = studio.recorder.snapshot().paused;
  const auto target = voice_target(run, run.voice);
  if (!target) return std::unexpected(target.error());
  if (auto played = play_take_clip(studio, *target, *enabled); !played) return std::unexpected(played.error());
  if (was_paused) {
    if (auto paused = studio.recorder.pause_playback(); !paused) return std::unexpected(paused.error());
  }
  return true;
}

std::expected<bool, std::string> keep_after(const Status& done) {
  if (!done) return std::unexpected(done.error());
  return true;
}

Answer start_reference_run(Studio& studio, const Json& arguments) {
  const auto take_id = required_string_arg(arguments, "take_id");
  if (!take_id) return std::unexpected(take_id.error());
  const auto index = studio.store.find_recording(*take_id, true);
  if (!index) return std::unexpected(index.error());
  const auto duration_ms = reference_duration(studio.store.db.recordings[*index]);
  if (!duration_ms) return std::unexpected(duration_ms.error());
  if (auto open = check_session_open(studio.store); !open) return std::unexpected(open.error());

  // Read before the recorder is cancelled and switched to continuous, since this is the mode the
  // run gives back at its end. The checks above come first so that a refused start leaves the
  // recorder alone.
  const RecordMode previous_mode = studio.recorder.snapshot().mode;
  studio.recorder.cancel();
  if (auto mode = studio.recorder.set_mode(RecordMode::continuous); !mode) return std::unexpected(mode.error());
  studio.sequence_playing = false;
  if (auto played = play_take_clip(studio, *take_id, false); !played) {
    studio.recorder.cancel();
    (void)studio.recorder.set_mode(previous_mode);
    return std::unexpected(played.error());
  }
  // Cleared only once the reference plays, so a failed start keeps the previous run's outcome.
  studio.reference_result.reset();

  ReferenceRun run;
  run.take_id = *take_id;
  run.stage_started = studio.clock->now();
  run.rounds = bounded_option(arguments, "rounds", 1, kMaxRounds, 3);
  run.gap_seconds = bounded_option(arguments, "gap_seconds", 0, kMaxGapSeconds, 2);
  run.duration_ms = *duration_ms;
  run.previous_mode = previous_mode;
  run.repeat_playback = boolean_option(arguments, "repeat_playback").value_or(false);
  studio.reference_run = std::move(run);
  return studio_view_answer();
}

Answer control_reference_run(Studio& studio, const Json& arguments) {
  std::optional<ReferenceRun> run = take_run(studio);
  if (!run) return std::unexpected("reference_not_running");
  const auto goes_on = reference_control(studio, *run, arguments);
  if (!goes_on) {
    // A mistaken argument puts the run back as it was. Other errors, such as "recording_not_found"
    // or a failed playback, end it as "interrupted".
    if (std::ranges::find(kArgumentErrors, goes_on.error()) != kArgumentErrors.end()) {
      studio.reference_run = std::move(run);
    } else {
      (void)finish_reference_run(studio, *run, "interrupted");
    }
    return std::unexpected(goes_on.error());
  }
  if (*goes_on) {
    studio.reference_run = std::move(run);
  } else if (auto finished = finish_reference_run(studio, *run, "completed"); !finished) {
    return std::unexpected(finished.error());
  }
  return studio_view_answer();
}

// Stopping without a run is no error, unlike controlling one. If saving the repetition fails, the
// run is still ended first and the save error is returned afterwards.
Answer stop_reference_run(Studio& studio, const Json& arguments) {
  std::optional<ReferenceRun> run = take_run(studio);
  if (!run) return studio_view_answer();
  // A repetition being recorded is kept: saved and tagged before the run ends.
  const Status round = recorder_phase(studio) == Phase::recording ? finish_reference_round(studio, *run) : Status{};
  const char* status = member_is_true(arguments, "interrupted") ? "interrupted" : "stopped";
  if (auto finished = finish_reference_run(studio, *run, status); !finished) return std::unexpected(finished.error());
  if (!round) return std::unexpected(round.error());
  return studio_view_answer();
}

}  // namespace

std::optional<Answer> answer_reference_action(Studio& studio, std::string_view name, const Json& arguments,
                                              bool local) {
  if (!local) return std::nullopt;
  if (name == "local_reference_start") return start_reference_run(studio, arguments);
  if (name == "local_reference_control") return control_reference_run(studio, arguments);
  if (name == "local_reference_stop") return stop_reference_run(studio, arguments);
  return std::nullopt;
}

std::expected<void, std::string> advance_reference_run(Studio& studio) {
  std::optional<ReferenceRun> run = take_run(studio);
  if (!run) return {};
  const auto fate = step_stage(studio, *run);
  if (!fate) {
    // The step's error is the one worth showing, so a failure while ending the run is dropped and
    // the error goes to background_error instead of the caller.
    studio.recorder.cancel();
    (void)finish_reference_run(studio, *run, "interrupted");
    studio.background_error = fate.error();
    return {};
  }
  if (*fate == RunFate::complete) return finish_reference_run(studio, *run, "completed");
  studio.reference_run = std::move(run);
  return {};
}

std::expected<void, std::string> interrupt_reference_run(Studio& studio) {
  // A run in playback has its repetition recorded already, so it is left to play on.
  if (!studio.reference_run || studio.reference_run->stage == "playback") return {};
  const auto stopped = answer_operation(studio, "local_reference_stop", Json{{"interrupted", true}}, true);
  if (!stopped) return std::unexpected(stopped.error());
  return {};
}

// Compares the last saved id before and after, because the record action can save the take and
// still return an error. Tagging comes before that error is checked, so a saved repetition keeps
// its link to the run; one that could not be saved is tagged where it waits.
std::expected<void, std::string> finish_reference_round(Studio& studio, ReferenceRun& run) {
  const std::optional<std::string> saved_before = studio.last_saved_clip_id;
  const auto finished = perform_record_action(studio, "finish");
  const std::optional<std::string> saved = studio.last_saved_clip_id;
  if (saved && saved != saved_before && std::ranges::find(run.takes, *saved) == run.takes.end()) {
    if (auto tagged = tag_round_take(studio, run, *saved); !tagged) return tagged;
  }
  if (!finished) {
    tag_kept_round_take(studio, run);
    return std::unexpected(finished.error());
  }
  run.stage = "playback";
  run.voice = "own";
  if (!run.repeat_playback) return {};
  if (run.takes.empty()) return std::unexpected("recording_not_found");
  // Replaces the recorder's own playback with a repeating one.
  return play_take_clip(studio, run.takes.back(), true);
}

std::expected<void, std::string> finish_reference_run(Studio& studio, const ReferenceRun& run,
                                                      std::string_view status) {
  studio.recorder.cancel();
  if (auto mode = studio.recorder.set_mode(run.previous_mode); !mode) return std::unexpected(mode.error());
  // Written only after the earlier mode is back, so a failure to restore it leaves no new outcome.
  studio.reference_result =
      Json{{"rounds", run.rounds}, {"status", status}, {"take_id", run.take_id}, {"takes", run.takes}};
  return {};
}

std::expected<bool, std::string> reference_control(Studio& studio, ReferenceRun& run, const Json& arguments) {
  const std::string action(string_member(arguments, "action").value_or(""));
  const std::string_view stage = run.stage;
  if (stage == "playback") {
    if (action == "next") {
      // False tells the caller to end the run as "completed"; "next" in the last round is how the
      // user finishes by hand.
      if (run.round >= run.rounds) return false;
      ++run.round;
      return keep_after(play_reference(studio, run));
    }
    // Replays the reference without raising the round, so the new repetition carries the same
    // round number.
    if (action == "retry") return keep_after(play_reference(studio, run));
    if (action == "voice") return choose_voice(studio, run, arguments);
    if (action == "repeat") return set_repeat(studio, run, arguments);
  }
  if (action == "pause" && (stage == "playback" || stage == "reference")) return keep_after(toggle_pause(studio));
  if (action == "ready" && stage == "ready") {
    // Moves the start back by the whole gap: with a gap of 2 seconds the stage already counts 2,
    // and the next timed step starts recording.
    run.stage_started = studio.clock->now() - std::chrono::seconds(run.gap_seconds);
    return true;
  }
  if (action == "finish" && stage == "recording") return keep_after(finish_reference_round(studio, run));
  return std::unexpected("invalid_reference_action");
}

}  // namespace tonwick
