/*
 * Reads stored takes, plays them on the recorder and ends a comparison's playing state.
 * play_take_clip gathers the record, its waveform and the audio bytes before it touches the
 * recorder, so a missing take or file leaves the current playback as it is.
 */
#include "studio/studio.h"

#include "store/tool_rules.h"
#include "util/os_error.h"

#include <cerrno>
#include <cmath>
#include <limits>

namespace tonwick {
namespace {

// The record's waveform as 32-bit floats, or nothing when it is not a list of
// numbers that a float holds: a hand-edited 1e300 would be drawn as infinite.
std::vector<float> stored_waveform(const Json& record) {
  const Json* waveform = find_member(record, "waveform");
  if (waveform == nullptr || !waveform->is_array()) return {};
  std::vector<float> points;
  points.reserve(waveform->size());
  for (const Json& point : *waveform) {
    // One unusable point discards the whole waveform, so points never shift against the time they
    // were drawn for.
    if (!point.is_number()) return {};
    const double value = point.get<double>();
    // Written as a negated comparison so that NaN, which compares false with everything, is
    // refused along with infinite and too large values.
    if (!(std::fabs(value) <= std::numeric_limits<float>::max())) return {};
    points.push_back(static_cast<float>(value));
  }
  return points;
}

}  // namespace

std::expected<std::string, std::string> read_take_audio(const Studio& studio, std::string_view take_id) {
  // Checked first because the path's error is already a text, while read_take below reports an
  // operating system error number.
  if (const auto path = studio.store.take_audio_path(take_id); !path) return std::unexpected(path.error());
  auto bytes = studio.store.read_take(take_id);
  if (bytes) return std::move(*bytes);
  const bool missing = bytes.error() == ENOENT || bytes.error() == ENOTDIR;
  return std::unexpected(std::string(missing ? "audio_file_missing: " : "audio_file_unreadable: ") +
                         os_error_text(bytes.error()));
}

std::expected<void, std::string> play_take_clip(Studio& studio, std::string_view take_id, bool loop) {
  const auto index = studio.store.find_recording(take_id, true);
  if (!index) return std::unexpected(index.error());
  const Json& record = studio.store.db.recordings[*index];
  // A record without a usable length is given 1 ms.
  ClipSummary clip{std::string(take_id), stored_waveform(record), take_length_ms(record).value_or(1)};
  const auto bytes = read_take_audio(studio, take_id);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto played = studio.recorder.play_clip(std::move(clip), *bytes, loop); !played) {
    return std::unexpected(played.error());
  }
  return {};
}

std::expected<void, std::string> clear_comparison(Studio& studio) {
  studio.sequence_playing = false;
  studio.comparison_queue.clear();
  studio.comparison_queue_index = 0;
  // The id is taken out before the recorder is asked to stop, so the comparison is cleared even
  // when stopping fails.
  const std::optional<std::string> active = std::exchange(studio.comparison_active_id, std::nullopt);
  if (!active) return {};
  const LiveSnapshot recorder = studio.recorder.snapshot();
  // Playback stops only if the recorder holds the compared take. Another clip plays on, and a take
  // being recorded is not disturbed.
  if (recorder.clip && recorder.clip->id == *active && recorder.phase != Phase::recording) {
    if (auto stopped = studio.recorder.stop_playback(); !stopped) return std::unexpected(stopped.error());
  }
  return {};
}

}  // namespace tonwick
