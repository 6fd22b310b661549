/*
 * Supplies benchmarks with synthetic takes, a filled library, a temporary folder and a timer that
 * reports medians. fill_library appends to the in-memory db of the caller's Store and makes no
 * save call itself, building each take from five_second_clip. Apart from the ids, the contents
 * follow fixed formulas, so the size of the data depends only on the number of takes asked for.
 */
#pragma once

// A library like a long-time user's, for the benchmarks: sessions with event
// logs and many five-second takes.

#include "store/store.h"
#include "util/uuid.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tonwick {

constexpr int kTakes = 10000;
constexpr int kWaveformPoints = 100;  // 50 ms per level value over 5 s

inline ClipSummary five_second_clip() {
  ClipSummary clip{new_id(), {}, 5000};
  // Levels stay between 0.2 and 0.8: point 0 gives 0.2, point 4 gives 0.2 + 0.6 * |sin(1.48)|,
  // about 0.8.
  for (int i = 0; i < kWaveformPoints; ++i) clip.waveform.push_back(0.2f + 0.6f * std::fabs(std::sin(i * 0.37f)));
  return clip;
}

// 480,044 bytes: a 44-byte header plus 5 s of 48,000 two-byte mono samples. The header bytes are
// zero too, so this has the size of a WAV but not its structure.
inline std::string five_second_wav() { return std::string(44 + 5 * 48000 * 2, '\0'); }

// Times of several operations run side by side in one benchmark, so that a
// measurement and its baseline see the same machine load; reported as medians.
class SideBySide {
 public:
  template <typename Operation>
  void time(const std::string& name, Operation&& operation) {
    const auto start = std::chrono::steady_clock::now();
    operation();
    // The first timing under a name creates its list. An operation that throws leaves no sample.
    samples_[name].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  }

  double median_ms(const std::string& name) {
    std::vector<double>& values = samples_.at(name);
    // A partial sort is enough to put the middle value in place; it reorders the stored samples,
    // so their order of arrival is lost. With an even count the upper middle is taken: 5, 9, 7, 20
    // gives 9. A name that was never timed throws from at().
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
  }

 private:
  std::map<std::string, std::vector<double>> samples_;
};

class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tonwick-bench-XXXXXX").string();
    // mkdtemp writes the unique name over the X's in place, so it needs a mutable buffer, and
    // path_ can be set only afterwards.
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
  }
  ~BenchFolder() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A saved library like a long-time user's: sessions with event logs and 10,000 takes.
inline void fill_library(Store& store, int takes) {
  for (int s = 0; s < 50; ++s) {
    Json events = Json::array();
    // Events count from 1, so the last one carries 200, the value stored as the session's own
    // sequence below. Their take_id values are fresh ids, not those of the takes added later.
    for (int e = 1; e <= 200; ++e) {
      events.push_back(Json{{"created_at", 1733000000000 + e},
                            {"cursor", std::to_string(e)},
                            {"sequence", e},
                            {"take_id", new_id()},
                            {"type", "recording.saved"}});
    }
    store.db.sessions.push_back(Json{{"id", new_id()},
                                     {"title", "Session " + std::to_string(s)},
                                     {"script", std::string(400, 's')},
                                     {"goal", "Slower, clearer vowels"},
                                     {"shared", true},
                                     {"status", "ended"},
                                     {"events", std::move(events)},
                                     {"sequence", 200},
                                     {"notes", Json::array()}});
  }
  for (int i = 0; i < takes; ++i) {
    const ClipSummary clip = five_second_clip();
    Json waveform = Json::array();
    for (const float v : clip.waveform) waveform.push_back(static_cast<double>(v));
    store.db.recordings.push_back(Json{{"id", clip.id},
                                       {"take_id", clip.id},
                                       {"title", "Take " + std::to_string(i)},
                                       {"created_at", 1733000000000 + i},
                                       {"duration_ms", 5000},
                                       {"waveform", std::move(waveform)},
                                       {"category", "발음"},
                                       {"tags", {"vowels", "slow"}},
                                       {"session_id", nullptr},
                                       {"metadata_revision", new_id()},
                                       {"reflection", "Better than yesterday."},
                                       {"reflection_revision", new_id()},
                                       {"deleted_at", nullptr},
                                       {"imported", false}});
  }
}

}  // namespace tonwick
