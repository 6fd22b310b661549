#pragma once

#include "util/json_writer.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tonwick {

using PitchClock = std::chrono::steady_clock;

// One pitch reading: its time on the writer's clock and the pitch, absent when unvoiced.
struct PitchPoint {
  double seconds = 0.0;
  std::optional<double> hertz;

  bool operator==(const PitchPoint&) const = default;
};

// What a reader gets of a track: a copy taken at one moment, with a stale
// current pitch already dropped.
struct LivePitch {
  std::uint64_t epoch = 0;
  std::uint64_t sequence = 0;
  bool active = false;
  std::optional<double> current_hertz;
  std::vector<PitchPoint> points;
};

// The recent pitch points of one writer thread (a recording's live pitch thread
// or the pitch monitor), bounded to 100 points and 8 s. The owner keeps it
// behind a mutex; the epoch and the active flag make a writer that was told to
// stop harmless, since its late pushes no longer match.
class PitchTrack {
 public:
  static constexpr std::size_t kMaxPoints = 100;
  static constexpr double kSpanSeconds = 8.0;
  static constexpr double kGapSeconds = 0.35;
  static constexpr std::chrono::milliseconds kFreshFor{600};

  // Empties the track for a new writer and returns the epoch that writer must use.
  std::uint64_t restart();
  // Empties the track and leaves it without a writer.
  void deactivate();
  // Adds a point of `epoch`; ignored when it breaks the track's rules.
  void push_point(std::uint64_t epoch, std::uint64_t sequence, PitchPoint point, PitchClock::time_point now);
  LivePitch snapshot(PitchClock::time_point now) const;

 private:
  void reset(bool active);

  std::optional<double> current_hertz_;
  std::vector<PitchPoint> points_;
  std::uint64_t epoch_ = 0;
  std::uint64_t sequence_ = 0;
  bool active_ = false;
  std::optional<PitchClock::time_point> updated_at_;
};

// Writes points as an array of {"seconds", "hertz"} objects, in that member order.
void write_pitch_points(JsonWriter& writer, std::span<const PitchPoint> points);

// {"epoch", "sequence", "active", "current_hertz", "points"} in that order, compact.
std::string serialize_live_pitch(const LivePitch& pitch);

}  // namespace tonwick
