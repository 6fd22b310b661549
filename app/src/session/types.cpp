/*
 * Turns the session's enums, clips and live snapshots into names and JSON objects. The snapshot's
 * object is built with the other functions here, so a changed name or clip field shows up in it
 * too.
 */
#include "session/types.h"

#include <cmath>

namespace tonwick {

std::string_view phase_name(Phase phase) {
  switch (phase) {
    case Phase::idle: return "idle";
    case Phase::recording: return "recording";
    case Phase::loop_playback: return "loop_playback";
    case Phase::playback_once: return "playback_once";
  }
  // Only a value outside the enumerators gets here.
  return "idle";
}

std::string_view record_mode_name(RecordMode mode) {
  return mode == RecordMode::hold_loop ? "hold_loop" : "continuous";
}

Json float_list_to_json(const std::vector<float>& values) {
  Json::array_t list;
  list.reserve(values.size());
  // Widening keeps the float's exact value, so 0.1f is handed on as about 0.100000001.
  for (const float value : values) list.emplace_back(static_cast<double>(value));
  return Json(std::move(list));
}

Json clip_summary_to_json(const ClipSummary& clip) {
  return Json{{"id", clip.id}, {"duration_ms", clip.duration_ms}, {"waveform", float_list_to_json(clip.waveform)}};
}

// With no clip the "clip" key is still there, holding null, so the set of keys is the same for
// each snapshot.
Json live_snapshot_to_json(const LiveSnapshot& s) {
  return Json{
      {"mode", record_mode_name(s.mode)},
      {"phase", phase_name(s.phase)},
      {"elapsed_ms", s.elapsed_ms},
      {"clip", s.clip ? clip_summary_to_json(*s.clip) : Json(nullptr)},
      {"audio_backend", s.audio_backend},
      {"hint", s.hint},
      {"waveform", float_list_to_json(s.waveform)},
      {"input_level", static_cast<double>(s.input_level)},
      {"loop_count", s.loop_count},
      {"paused", s.paused},
      {"snapshot_sequence", s.snapshot_sequence},
      {"waveform_sequence", s.waveform_sequence},
      {"waveform_epoch", s.waveform_epoch},
      {"waveform_sample_ms", s.waveform_sample_ms},
  };
}

}  // namespace tonwick
