#pragma once

#include "voice_pitch/pitch_track.h"

#include <atomic>
#include <cstdint>
#include <ctime>
#include <deque>
#include <expected>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

// The pitch contour of a stored take; a point's `seconds` is the start of its window.
struct PitchContour {
  std::string take_id;
  double duration = 0.0;
  std::vector<PitchPoint> points;

  bool operator==(const PitchContour&) const = default;
};

// A take file's size and last-write time: the cache's test for "unchanged".
struct TakeFileStamp {
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;

  bool operator==(const TakeFileStamp&) const = default;
};

struct PitchCacheEntry {
  std::string take_id;
  TakeFileStamp stamp;
  PitchContour contour;
};

// One per application, shared between the command that asks for a contour and
// the job that computes it. The busy flag lets one analysis run at a time.
class PitchAnalyzer {
 public:
  static constexpr std::size_t kCacheSize = 8;

  // Sets the busy flag; false when it was already set.
  bool try_set_busy() { return !busy_.exchange(true); }
  void clear_busy() { busy_.store(false); }
  bool busy() const { return busy_.load(); }

  // A copy of the contour cached for this take with an equal stamp.
  std::optional<PitchContour> find_cached(std::string_view take_id, const TakeFileStamp& stamp);
  // Replaces the take's entry; the oldest entry leaves when the cache is full.
  void remember(PitchCacheEntry entry);

 private:
  std::mutex cache_mutex_;
  std::deque<PitchCacheEntry> cache_;  // oldest first, one entry per take id
  std::atomic<bool> busy_{false};
};

// "pitch_unavailable" when the file's metadata cannot be read.
std::expected<TakeFileStamp, std::string> take_file_stamp(const std::filesystem::path& path);

// The contour of the take file at `path`: up to 600 windows of 50 ms spread
// over the take. Answered from the cache while the file is unchanged. Errors:
// "pitch_unavailable", "pitch_unsupported", "pitch_changed" (the file changed
// while it was read). `after_read` runs between reading the file and checking
// it again; tests use it to change the file at that moment.
std::expected<PitchContour, std::string> analyze_take_pitch(PitchAnalyzer& analyzer, const std::filesystem::path& path,
                                                            std::string_view take_id,
                                                            const std::function<void()>& after_read = {});

// {"take_id", "duration", "points"} in that order, compact.
std::string serialize_pitch_contour(const PitchContour& contour);

}  // namespace tonwick
