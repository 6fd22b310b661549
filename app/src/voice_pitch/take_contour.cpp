/*
 * Turns a take's WAV file into evenly spaced pitch points and caches the results.
 * analyze_take_pitch stamps the file and asks the cache; on a miss read_contour pulls windows
 * through ContourReader, and the file is stamped again before the result is remembered. Failures
 * travel back as short code strings. The cache mutex covers just lookup and insertion, so two
 * callers may analyse the same take at once, and the later result replaces the earlier.
 */
#include "voice_pitch/take_contour.h"

#include "audio/mono_mix.h"
#include "audio/wav.h"
#include "util/json_writer.h"
#include "voice_pitch/pitch_estimator.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <sys/stat.h>

namespace tonwick {
namespace {

constexpr std::string_view kUnavailable = "pitch_unavailable";
constexpr std::string_view kUnsupported = "pitch_unsupported";
constexpr std::size_t kMaxWindows = 600;
constexpr double kWindowSeconds = 0.05;

std::unexpected<std::string> fail(std::string_view code) { return std::unexpected(std::string(code)); }

// Integer samples may be 8 to 32 bits wide, floating ones exactly 32. Requiring one sample per
// channel guarantees a whole frame, so the duration is above zero.
bool analysable(const WavFormat& wav_format, std::uint32_t total_samples) {
  const bool width_ok = wav_format.bits_per_sample >= 8 && wav_format.bits_per_sample <= 32 &&
                        (wav_format.sample_format == WavSampleFormat::integer || wav_format.bits_per_sample == 32);
  return wav_format.channels >= 1 && wav_format.channels <= 64 && wav_format.sample_rate >= 8000 && wav_format.sample_rate <= 192000 &&
         width_ok && total_samples >= wav_format.channels;
}

// Reads the windows of one take file; the buffers are reused from window to window.
class ContourReader {
 public:
  // Keeps a reference, so the WavReader must outlive this object.
  explicit ContourReader(WavReader& reader) : reader_(reader), spec_(reader.wav_format()) {}

  // `start` and `frames` count frames, while the read counts samples over all channels: 2400
  // stereo frames need 4800 samples. An empty optional means no clear pitch; an error means that
  // the window could not be read.
  std::expected<std::optional<double>, std::string> window_pitch(std::uint32_t start, std::size_t frames) {
    if (!reader_.seek(start)) return fail(kUnavailable);
    const std::size_t wanted = frames * spec_.channels;
    interleaved_.clear();
    if (auto read = reader_.read_f32(wanted, interleaved_); !read) {
      return fail(read.error().kind == WavError::Kind::truncated ? kUnsupported : kUnavailable);
    }
    // A read that ends early without an error is treated like a truncated file.
    if (interleaved_.size() < wanted) return fail(kUnsupported);
    // One non-finite sample fails the whole take here; left to the estimator, it would merely make
    // this window unvoiced.
    if (spec_.sample_format == WavSampleFormat::floating &&
        !std::ranges::all_of(interleaved_, [](float s) { return std::isfinite(s); })) {
      return fail(kUnsupported);
    }
    if (spec_.channels > 1) mix_to_mono(interleaved_, spec_.channels, mono_);
    const std::vector<float>& mono = spec_.channels > 1 ? mono_ : interleaved_;
    return estimate_frame_pitch(
        decimate_to_8k(mono, spec_.sample_rate, decimated_length(mono.size(), spec_.sample_rate)));
  }

 private:
  WavReader& reader_;
  WavFormat spec_;
  std::vector<float> interleaved_;
  std::vector<float> mono_;
};

std::expected<PitchContour, std::string> read_contour(const std::filesystem::path& path, std::string_view take_id) {
  auto reader = WavReader::open_file(path);
  if (!reader) return fail(kUnavailable);
  const WavFormat wav_format = reader->wav_format();
  if (!analysable(wav_format, reader->total_samples())) return fail(kUnsupported);

  const double rate = wav_format.sample_rate;
  const std::uint32_t frames = reader->total_samples() / wav_format.channels;
  PitchContour contour{.take_id = std::string(take_id), .duration = frames / rate, .points = {}};
  // A 2 s take gets 40 windows. A 60 s take would need 1200 but is held to 600, so its windows
  // start 0.1 s apart and the audio between them is skipped.
  const auto count = static_cast<std::size_t>(
      std::clamp(std::ceil(contour.duration / kWindowSeconds), 1.0, static_cast<double>(kMaxWindows)));
  const auto window = static_cast<std::size_t>(std::ceil(kWindowSeconds * rate));

  ContourReader windows(*reader);
  contour.points.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) * contour.duration / static_cast<double>(count);
    const auto start = static_cast<std::uint32_t>(
        std::clamp(t * rate, 0.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
    // The inner min keeps the unsigned subtraction from wrapping when rounding puts the start past
    // the end. The last window may be short: a 0.052 s take has two, the second with about 26 ms,
    // which is under the estimator's 240 samples and so has no pitch.
    const std::size_t length = std::min<std::size_t>(frames - std::min(frames, start), window);
    auto hertz = windows.window_pitch(start, length);
    // One failed window discards the points gathered so far; no partial contour is returned.
    if (!hertz) return std::unexpected(std::move(hertz.error()));
    contour.points.push_back({t, *hertz});
  }
  return contour;
}

}  // namespace

// The stamp must match as well as the id, so a rewritten file misses. The contour is copied out
// while the lock is held.
std::optional<PitchContour> PitchAnalyzer::find_cached(std::string_view take_id, const TakeFileStamp& stamp) {
  std::lock_guard lock(cache_mutex_);
  const auto hit = std::ranges::find_if(
      cache_, [&](const PitchCacheEntry& entry) { return entry.take_id == take_id && entry.stamp == stamp; });
  if (hit == cache_.end()) return std::nullopt;
  return hit->contour;
}

void PitchAnalyzer::remember(PitchCacheEntry entry) {
  std::lock_guard lock(cache_mutex_);
  // Dropping the take's old entry first keeps one entry per take and avoids evicting another take
  // needlessly. Lookups do not reorder the entries, so the one stored longest ago goes first.
  std::erase_if(cache_, [&](const PitchCacheEntry& old) { return old.take_id == entry.take_id; });
  if (cache_.size() == kCacheSize) cache_.pop_front();
  cache_.push_back(std::move(entry));
}

std::expected<TakeFileStamp, std::string> take_file_stamp(const std::filesystem::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return fail(kUnavailable);
  return TakeFileStamp{.size = static_cast<std::uint64_t>(status.st_size),
                       .modified_seconds = status.st_mtim.tv_sec,
                       .modified_nanoseconds = status.st_mtim.tv_nsec};
}

std::expected<PitchContour, std::string> analyze_take_pitch(PitchAnalyzer& analyzer, const std::filesystem::path& path,
                                                            std::string_view take_id,
                                                            const std::function<void()>& after_read) {
  // Taken before reading, so that a write during the analysis shows up as a difference from the
  // second stamp.
  auto stamp = take_file_stamp(path);
  if (!stamp) return std::unexpected(std::move(stamp.error()));
  if (auto cached = analyzer.find_cached(take_id, *stamp)) return std::move(*cached);

  auto contour = read_contour(path, take_id);
  if (!contour) return contour;
  // Runs before the second stamp, so a change to the file made in this call is noticed too. A
  // cache hit never gets here.
  if (after_read) after_read();

  auto stamp_after = take_file_stamp(path);
  if (!stamp_after) return std::unexpected(std::move(stamp_after.error()));
  // A contour read while the size or modification time changed may mix old and new audio, so it is
  // neither cached nor returned.
  if (*stamp_after != *stamp) return fail("pitch_changed");

  analyzer.remember({.take_id = std::string(take_id), .stamp = *stamp, .contour = *contour});
  return contour;
}

std::string serialize_pitch_contour(const PitchContour& contour) {
  std::string out;
  JsonWriter writer(out, JsonLayout::compact);
  writer.begin_object();
  writer.key("take_id");
  writer.string(contour.take_id);
  writer.key("duration");
  writer.value(Json(contour.duration));
  writer.key("points");
  write_pitch_points(writer, contour.points);
  writer.end_object();
  return out;
}

}  // namespace tonwick
