/*
 * Holds the phases, the modes and the live snapshot that SessionMachine::snapshot() fills and the
 * JSON functions read. The defaults of elapsed time, waveform and meter fields are what an idle
 * machine reports.
 */
#pragma once

#include "audio/clip_summary.h"
#include "util/json_fwd.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

enum class Phase : std::uint8_t { idle, recording, loop_playback, playback_once };
enum class RecordMode : std::uint8_t { hold_loop, continuous };

std::string_view phase_name(Phase phase);
std::string_view record_mode_name(RecordMode mode);

// The machine's live state as the web UI draws it.
struct LiveSnapshot {
  RecordMode mode = RecordMode::hold_loop;
  Phase phase = Phase::idle;
  std::uint64_t elapsed_ms = 0;
  std::optional<ClipSummary> clip;
  std::string audio_backend;
  std::string hint;
  std::vector<float> waveform;
  float input_level = 0;
  // 0 outside playback; counts from 1 while a clip plays.
  std::uint32_t loop_count = 0;
  bool paused = false;
  std::uint64_t snapshot_sequence = 0;
  std::uint64_t waveform_sequence = 0;
  // Goes up with each take started, while snapshot_sequence goes up with each snapshot.
  std::uint64_t waveform_epoch = 0;
  double waveform_sample_ms = 50.0;
};

Json clip_summary_to_json(const ClipSummary& clip);
Json live_snapshot_to_json(const LiveSnapshot& snapshot);
// A list of 32-bit floats as JSON numbers.
Json float_list_to_json(const std::vector<float>& values);

}  // namespace tonwick
