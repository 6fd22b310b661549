/*
 * Holds one writer's recent pitch points and writes them as JSON. restart hands out an epoch,
 * push_point checks each reading against it, and snapshot copies the state for
 * serialize_live_pitch. Nothing here locks, so callers must serialise access.
 */
#include "voice_pitch/pitch_track.h"

#include <algorithm>
#include <cmath>

namespace tonwick {
namespace {

void write_optional_number(JsonWriter& writer, const std::optional<double>& number) {
  if (number) {
    writer.value(Json(*number));
  } else {
    writer.null();
  }
}

}  // namespace

std::uint64_t PitchTrack::restart() {
  reset(true);
  return epoch_;
}

void PitchTrack::deactivate() { reset(false); }

void PitchTrack::reset(bool active) {
  points_.clear();
  current_hertz_.reset();
  // Deactivating advances the epoch too, so an old writer stays shut out after a later restart.
  // The sequence returns to 0, so the first accepted push needs at least 1.
  ++epoch_;
  sequence_ = 0;
  active_ = active;
  updated_at_.reset();
}

void PitchTrack::push_point(std::uint64_t epoch, std::uint64_t sequence, PitchPoint point, PitchClock::time_point now) {
  if (!active_ || epoch != epoch_ || sequence <= sequence_) return;
  if (!std::isfinite(point.seconds)) return;
  // Times must strictly increase. The checks come before any change, so a refused point leaves the
  // track, its sequence and its freshness as they were.
  if (!points_.empty() && points_.back().seconds >= point.seconds) return;

  // A long pause between readings shows as a break in the drawn line.
  if (!points_.empty() && point.seconds - points_.back().seconds > kGapSeconds) {
    // Readings at 1.0 s and 1.5 s get a point without pitch at 1.001 s between them.
    points_.push_back({points_.back().seconds + 0.001, std::nullopt});
  }
  current_hertz_ = point.hertz;
  points_.push_back(point);

  const double oldest_kept = point.seconds - kSpanSeconds;
  std::erase_if(points_, [&](const PitchPoint& p) { return p.seconds < oldest_kept; });
  // A push that also adds a break can exceed the limit by two, so the whole excess is cut from the
  // oldest end.
  if (points_.size() > kMaxPoints) {
    points_.erase(points_.begin(), points_.end() - static_cast<std::ptrdiff_t>(kMaxPoints));
  }
  sequence_ = sequence;
  updated_at_ = now;
}

LivePitch PitchTrack::snapshot(PitchClock::time_point now) const {
  // Also fresh when `now` was taken before the last push. A stale track loses only its current
  // pitch; the points stay.
  const bool fresh = updated_at_ && (now <= *updated_at_ || now - *updated_at_ <= kFreshFor);
  return LivePitch{
      .epoch = epoch_,
      .sequence = sequence_,
      .active = active_,
      .current_hertz = fresh ? current_hertz_ : std::nullopt,
      .points = points_,
  };
}

void write_pitch_points(JsonWriter& writer, std::span<const PitchPoint> points) {
  writer.begin_array();
  for (const PitchPoint& point : points) {
    writer.begin_object();
    writer.key("seconds");
    writer.value(Json(point.seconds));
    writer.key("hertz");
    write_optional_number(writer, point.hertz);
    writer.end_object();
  }
  writer.end_array();
}

std::string serialize_live_pitch(const LivePitch& pitch) {
  std::string out;
  JsonWriter writer(out, JsonLayout::compact);
  writer.begin_object();
  writer.key("epoch");
  writer.unsigned_integer(pitch.epoch);
  writer.key("sequence");
  writer.unsigned_integer(pitch.sequence);
  writer.key("active");
  writer.boolean(pitch.active);
  writer.key("current_hertz");
  write_optional_number(writer, pitch.current_hertz);
  writer.key("points");
  write_pitch_points(writer, pitch.points);
  writer.end_object();
  return out;
}

}  // namespace tonwick
