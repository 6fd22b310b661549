/*
 * Analyses whole WAV files with analyze_take_pitch and checks the contour, the error codes and the
 * cache. Each test puts a take into a temporary directory, built in memory by wav_image or made
 * with sox and espeak-ng, and passes it through the fixture's analyze(). That wrapper counts how
 * often the file was really read, which is how the cache tests tell a stored contour from a new
 * one, and it can run a hook that alters the file in the middle of an analysis.
 */
#include "voice_pitch/take_contour.h"

#include "audio/wav.h"
#include "test_support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>

namespace tonwick {
namespace {

using testing::float_samples;
using testing::int_samples;
using testing::TempDir;
using testing::wav_image;
using testing::WavLayout;

// Mono 16-bit sample bytes of a sine. The sample count is cut to a whole number, and each value is
// cut toward zero after scaling by 32767.
std::string tone_pcm16(double hertz, std::uint32_t rate, double seconds) {
  const auto samples = testing::sine(hertz, rate, static_cast<std::size_t>(rate * seconds));
  std::vector<std::int64_t> values;
  for (const float s : samples) values.push_back(static_cast<std::int64_t>(s * 32767.0f));
  return int_samples(values, 2);
}

class TakeContourTest : public ::testing::Test {
 protected:
  // The same name gives the same path, so a loop that reuses a name overwrites the previous take.
  std::filesystem::path write_take(std::string_view name, std::string_view bytes) {
    const auto path = dir / (std::string(name) + ".wav");
    testing::write_bytes(path, bytes);
    return path;
  }

  // Analyses `path` and counts in `reads` whether the file itself was read.
  std::expected<PitchContour, std::string> analyze(const std::filesystem::path& path, std::string_view take_id,
                                                   const std::function<void()>& after_read = {}) {
    // The callback runs only when the file is read, not when the cache answers. Since the final
    // check of the file comes after it, a change made in `after_read` falls inside the analysis.
    return analyze_take_pitch(analyzer, path, take_id, [&] {
      ++reads;
      if (after_read) after_read();
    });
  }

  TempDir dir;
  // The cache lives in the analyzer, and each test gets its own fixture object, so each test
  // starts with an empty cache.
  PitchAnalyzer analyzer;
  int reads = 0;
};

// Median of the voiced points; for an even count it is the upper of the two middle values, so 4
// points give the third smallest. Without voiced points it returns 0.0, which fails the lower
// bound of 90 Hz below.
double median_hertz(const PitchContour& contour) {
  std::vector<double> voiced;
  for (const PitchPoint& p : contour.points) {
    if (p.hertz) voiced.push_back(*p.hertz);
  }
  if (voiced.empty()) return 0.0;
  // nth_element puts only this one position in sorted order, which is all that the median needs.
  std::ranges::nth_element(voiced, voiced.begin() + static_cast<std::ptrdiff_t>(voiced.size() / 2));
  return voiced[voiced.size() / 2];
}

TEST_F(TakeContourTest, SpokenSentencesHaveTheirPitchAndTheirPause) {
  // Two sentences of espeak-ng's male default voice with 0.8 s of silence between them.
  const std::string first = dir.quoted("first.wav");
  const std::string second = dir.quoted("second.wav");
  testing::run_tool("espeak-ng -w " + first + " 'Open the window and let the fresh air in.'");
  testing::run_tool("espeak-ng -w " + second + " 'Then close it again before the rain comes.'");
  // The silence is appended to the first sentence, so the pause ends where first48k.wav ends and
  // starts 0.8 s before that. Both parts get the same rate, channels and sample size so that sox
  // can join them.
  testing::run_tool("sox " + first + " -r 48000 -c 1 -b 16 " + dir.quoted("first48k.wav") + " pad 0 0.8");
  testing::run_tool("sox " + second + " -r 48000 -c 1 -b 16 " + dir.quoted("second48k.wav"));
  testing::run_tool("sox " + dir.quoted("first48k.wav") + " " + dir.quoted("second48k.wav") + " " +
                    dir.quoted("speech.wav"));
  auto first_part = WavReader::open_file(dir / "first48k.wav");
  ASSERT_TRUE(first_part.has_value());
  // The file is mono, so its samples divided by the rate give seconds.
  const double pause_end = first_part->total_samples() / 48000.0;

  const auto contour = analyze(dir / "speech.wav", "speech");
  ASSERT_TRUE(contour.has_value()) << contour.error();
  // One window for each started 0.05 s. This holds up to 30 s, after which the count stays at 600.
  ASSERT_EQ(contour->points.size(), static_cast<std::size_t>(std::ceil(contour->duration / 0.05)));

  std::size_t voiced = 0;
  std::size_t in_male_range = 0;
  for (const PitchPoint& p : contour->points) {
    // Only windows that lie wholly inside the pause count; one that overlaps an edge may hold
    // speech and be voiced.
    if (p.seconds >= pause_end - 0.8 && p.seconds + 0.05 <= pause_end) {
      EXPECT_FALSE(p.hertz.has_value()) << "voiced inside the pause at " << p.seconds << " s";
    }
    if (!p.hertz) continue;
    ++voiced;
    if (*p.hertz >= 70.0 && *p.hertz <= 160.0) ++in_male_range;
  }
  EXPECT_GT(voiced, contour->points.size() / 2);
  // The 90% limit is multiplied out to stay in whole numbers: 27 of 30 gives 270 >= 270 and
  // passes.
  EXPECT_GE(in_male_range * 10, voiced * 9) << "fewer than 90% of the voiced points lie in 70..160 Hz";
  EXPECT_GT(median_hertz(*contour), 90.0);
  EXPECT_LT(median_hertz(*contour), 140.0);

  // The same sentence spoken higher reads higher.
  testing::run_tool("espeak-ng -p 90 -w " + first + " 'Open the window and let the fresh air in.'");
  testing::run_tool("sox " + first + " -r 48000 -c 1 -b 16 " + dir.quoted("high.wav"));
  const auto high = analyze(dir / "high.wav", "high");
  ASSERT_TRUE(high.has_value()) << high.error();
  EXPECT_GT(median_hertz(*high), 1.25 * median_hertz(*contour));
}

TEST_F(TakeContourTest, ToneFromSoxReadsItsPitchInEveryWindow) {
  testing::run_tool("sox -n -r 48000 -c 1 -b 16 -e signed-integer " + dir.quoted("tone.wav") +
                    " synth 1 sine 200 vol 0.5");
  const auto contour = analyze(dir / "tone.wav", "tone");
  ASSERT_TRUE(contour.has_value()) << contour.error();
  EXPECT_EQ(contour->take_id, "tone");
  EXPECT_DOUBLE_EQ(contour->duration, 1.0);
  ASSERT_EQ(contour->points.size(), 20u);
  // The windows start at 0, 0.05 and so on up to 0.95 s, so even the last one has a full 0.05 s of
  // tone left to read.
  for (std::size_t i = 0; i < contour->points.size(); ++i) {
    EXPECT_DOUBLE_EQ(contour->points[i].seconds, i * 1.0 / 20);
    ASSERT_TRUE(contour->points[i].hertz.has_value()) << i;
    EXPECT_NEAR(*contour->points[i].hertz, 200.0, 1.0) << i;
  }
}

TEST_F(TakeContourTest, WindowsSpreadOverLongTakes) {
  struct Case {
    double seconds;
    std::size_t points;
    double spacing;
  };
  // The count is the duration divided by 0.05, rounded up and capped at 600; the spacing is the
  // duration divided by the count. 0.07 s gives 1.4, so 2 points 0.035 s apart, and 45 s would
  // give 900, so 600 points 0.075 s apart.
  const Case cases[] = {{0.02, 1, 0.0}, {0.07, 2, 0.035}, {30.0, 600, 0.05}, {45.0, 600, 0.075}};
  for (const Case& c : cases) {
    const auto frames = static_cast<std::size_t>(c.seconds * 8000);
    // Silence is enough here, as only the times of the points are checked. Each frame takes two
    // bytes.
    const auto path = write_take("long", wav_image({.rate = 8000}, std::string(frames * 2, '\0')));
    const auto contour = analyze(path, "long" + std::to_string(c.seconds));
    ASSERT_TRUE(contour.has_value()) << contour.error();
    EXPECT_DOUBLE_EQ(contour->duration, c.seconds);
    ASSERT_EQ(contour->points.size(), c.points) << c.seconds;
    EXPECT_EQ(contour->points.front().seconds, 0.0);
    // A take shorter than one window has a single point, so there is no second one to look at.
    if (c.points > 1) {
      EXPECT_NEAR(contour->points[1].seconds, c.spacing, 1e-12) << c.seconds;
    }
    // Times mark where a window starts, so the last one lies one spacing before the end: 44.925 s
    // for the 45 s take.
    EXPECT_NEAR(contour->points.back().seconds, c.seconds - c.seconds / c.points, 1e-9) << c.seconds;
  }
}

TEST_F(TakeContourTest, JsonKeepsDeclaredMemberOrder) {
  // 960 frames make 0.02 s at the layout's default rate, which is too short for more than one
  // point.
  const auto path = write_take("short", wav_image({}, std::string(960 * 2, '\0')));
  const auto contour = analyze(path, "3f0c1d2e-aaaa-4bbb-8ccc-000000000001");
  ASSERT_TRUE(contour.has_value());
  EXPECT_EQ(serialize_pitch_contour(*contour), R"({"take_id":"3f0c1d2e-aaaa-4bbb-8ccc-000000000001","duration":0.02,)"
                                               R"("points":[{"seconds":0.0,"hertz":null}]})");
  EXPECT_EQ(
      serialize_pitch_contour({.take_id = "t", .duration = 1.5, .points = {{0.0, 210.25}, {0.05, std::nullopt}}}),
      R"({"take_id":"t","duration":1.5,"points":[{"seconds":0.0,"hertz":210.25},{"seconds":0.05,"hertz":null}]})");
}

// A 200 Hz tone of 0.1 s in one format: every window must read about 200 Hz.
struct FormatCase {
  const char* name;
  WavLayout layout;
  std::string data;
};

// Scales floats to whole numbers and repeats each one for every channel. The offset is added after
// the cut toward zero; 8-bit WAV samples are unsigned, so with scale 127 and offset 128 silence
// becomes 128 and 1.0 becomes 255.
std::vector<std::int64_t> quantised(const std::vector<float>& samples, double full_scale, std::int64_t offset,
                                    int channels) {
  std::vector<std::int64_t> out;
  for (const float s : samples) {
    for (int c = 0; c < channels; ++c) out.push_back(static_cast<std::int64_t>(s * full_scale) + offset);
  }
  return out;
}

TEST_F(TakeContourTest, AnalysesEveryAcceptedFormat) {
  const auto tone = testing::sine(200, 16000, 1600);
  std::vector<float> stereo_float;
  for (const float s : tone) stereo_float.insert(stereo_float.end(), {s, s});
  // The 12-bit case scales by a further 16 because such samples sit in the upper bits of a 16-bit
  // container. 64 channels, 8000 Hz and 192000 Hz are the outermost accepted values; the next ones
  // out are refused in the test below.
  const FormatCase cases[] = {
      {"8-bit", {.rate = 16000, .bits = 8}, int_samples(quantised(tone, 127, 128, 1), 1)},
      {"12-bit", {.rate = 16000, .bits = 12}, int_samples(quantised(tone, 2047 * 16, 0, 1), 2)},
      {"16-bit 64 channels", {.channels = 64, .rate = 16000}, int_samples(quantised(tone, 32767, 0, 64), 2)},
      {"24-bit extensible",
       {.rate = 16000, .bits = 24, .extensible = true, .valid_bits = 24},
       int_samples(quantised(tone, 8388607, 0, 1), 3)},
      {"32-bit", {.rate = 16000, .bits = 32}, int_samples(quantised(tone, 2147483647.0, 0, 1), 4)},
      {"32-bit float stereo", {.format_tag = 3, .channels = 2, .rate = 16000, .bits = 32}, float_samples(stereo_float)},
      {"8000 Hz", {.rate = 8000}, int_samples(quantised(testing::sine(200, 8000, 800), 32767, 0, 1), 2)},
      {"192000 Hz", {.rate = 192000}, int_samples(quantised(testing::sine(200, 192000, 19200), 32767, 0, 1), 2)},
  };
  for (const FormatCase& c : cases) {
    // All cases share one path, so the case name serves as take id and keeps a cached contour of
    // an earlier format from answering.
    const auto contour = analyze(write_take("format", wav_image(c.layout, c.data)), c.name);
    ASSERT_TRUE(contour.has_value()) << c.name << ": " << contour.error();
    ASSERT_EQ(contour->points.size(), 2u) << c.name;
    for (const PitchPoint& p : contour->points) {
      ASSERT_TRUE(p.hertz.has_value()) << c.name;
      EXPECT_NEAR(*p.hertz, 200.0, 1.0) << c.name;
    }
  }
}

TEST_F(TakeContourTest, RefusesWhatItCannotAnalyse) {
  // 1600 bytes of ordinary samples, so that in the cases using them the refusal comes from the
  // header.
  const std::string samples = int_samples(std::vector<std::int64_t>(800, 1000), 2);
  struct Case {
    const char* name;
    std::string image;
    std::string error;
  };
  // A file that opens as WAV but cannot be analysed is pitch_unsupported; one that cannot be
  // opened as a readable WAV, A-law included, is pitch_unavailable. The truncated case announces
  // 96000 bytes but holds 1600, and a single sample for two channels makes no whole frame.
  const Case cases[] = {
      {"65 channels", wav_image({.channels = 65}, int_samples(std::vector<std::int64_t>(65 * 10, 1), 2)),
       "pitch_unsupported"},
      {"rate 7999", wav_image({.rate = 7999}, samples), "pitch_unsupported"},
      {"rate 192001", wav_image({.rate = 192001}, samples), "pitch_unsupported"},
      {"rate 0", wav_image({.rate = 0}, samples), "pitch_unsupported"},
      {"no channels", wav_image({.channels = 0, .block_align = 2}, samples), "pitch_unsupported"},
      {"4 bits", wav_image({.bits = 4}, std::string(100, '\x80')), "pitch_unsupported"},
      {"40 bits", wav_image({.bits = 40}, std::string(500, '\0')), "pitch_unsupported"},
      {"16-bit float", wav_image({.format_tag = 3, .bits = 16}, samples), "pitch_unsupported"},
      {"64-bit float", wav_image({.format_tag = 3, .bits = 64}, std::string(800, '\0')), "pitch_unsupported"},
      {"no samples", wav_image({}, ""), "pitch_unsupported"},
      {"fewer samples than channels", wav_image({.channels = 2}, int_samples({5}, 2)), "pitch_unsupported"},
      {"truncated data", wav_image({.data_size = 96000}, samples), "pitch_unsupported"},
      {"infinite float", wav_image({.format_tag = 3, .bits = 32}, float_samples({0.5f, INFINITY, 0.5f})),
       "pitch_unsupported"},
      {"not a WAV file", "just some text", "pitch_unavailable"},
      {"A-law", wav_image({.format_tag = 6, .bits = 8}, std::string(100, '\x55')), "pitch_unavailable"},
  };
  for (const Case& c : cases) {
    const auto contour = analyze(write_take("bad", c.image), c.name);
    ASSERT_FALSE(contour.has_value()) << c.name;
    EXPECT_EQ(contour.error(), c.error) << c.name;
  }
  EXPECT_EQ(analyze(dir / "missing.wav", "missing").error(), "pitch_unavailable");
}

TEST_F(TakeContourTest, UnchangedTakesComeFromTheCache) {
  const auto path = write_take("take", wav_image({.rate = 8000}, tone_pcm16(200, 8000, 0.5)));
  const auto first = analyze(path, "take");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(reads, 1);

  // Same size and last-write time: the cached contour, although the samples changed.
  const auto written = std::filesystem::last_write_time(path);
  // Both tones have 4000 samples, so the size stays equal. Writing moves the last-write time,
  // which is why it is put back afterwards.
  testing::write_bytes(path, wav_image({.rate = 8000}, tone_pcm16(300, 8000, 0.5)));
  std::filesystem::last_write_time(path, written);
  EXPECT_EQ(analyze(path, "take"), first);
  EXPECT_EQ(reads, 1);

  // A new last-write time makes it read the file again.
  std::filesystem::last_write_time(path, written + std::chrono::seconds(1));
  const auto again = analyze(path, "take");
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(reads, 2);
  EXPECT_NEAR(*again->points[0].hertz, 300.0, 2.0);

  // The cache is keyed by take id as well.
  ASSERT_TRUE(analyze(path, "other take").has_value());
  EXPECT_EQ(reads, 3);
}

TEST_F(TakeContourTest, NinthTakeEvictsTheOldest) {
  const auto path = write_take("take", wav_image({.rate = 8000}, tone_pcm16(200, 8000, 0.1)));
  // One file under nine take ids: the ids alone make nine cache entries, one more than the cache
  // holds.
  for (int i = 1; i <= 9; ++i) ASSERT_TRUE(analyze(path, "take" + std::to_string(i)).has_value());
  ASSERT_EQ(reads, 9);
  ASSERT_TRUE(analyze(path, "take9").has_value());
  // take2 is the oldest entry left, so a hit here shows that just one entry was dropped.
  ASSERT_TRUE(analyze(path, "take2").has_value());
  EXPECT_EQ(reads, 9);
  ASSERT_TRUE(analyze(path, "take1").has_value());
  EXPECT_EQ(reads, 10);
}

TEST_F(TakeContourTest, FileChangedDuringTheAnalysisIsRefusedAndNotCached) {
  const auto path = write_take("take", wav_image({.rate = 8000}, tone_pcm16(200, 8000, 0.5)));
  // 0.6 s instead of 0.5 s changes the size as well, so the change shows even where file times are
  // coarse.
  const auto rewrite = [&] { testing::write_bytes(path, wav_image({.rate = 8000}, tone_pcm16(200, 8000, 0.6))); };
  EXPECT_EQ(analyze(path, "take", rewrite).error(), "pitch_changed");
  ASSERT_TRUE(analyze(path, "take").has_value());
  EXPECT_EQ(reads, 2) << "the refused result was cached";

  // Leaves the size alone, so only the last-write time can give this change away.
  const auto touch = [&] {
    std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(5));
  };
  // The successful analysis above is cached. Without a different time the cache would answer and
  // the hook would never run.
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::seconds(60));
  EXPECT_EQ(analyze(path, "take", touch).error(), "pitch_changed");

  const auto remove = [&] { std::filesystem::remove(path); };
  std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) - std::chrono::seconds(60));
  // A file that is gone by the final check counts as unavailable, not as changed.
  EXPECT_EQ(analyze(path, "take", remove).error(), "pitch_unavailable");
}

TEST(PitchAnalyzer, BusyFlagAllowsOneAnalysisAtATime) {
  PitchAnalyzer analyzer;
  // try_set_busy reports whether this call took the flag and does not wait for it; a caller that
  // got true has to call clear_busy.
  EXPECT_TRUE(analyzer.try_set_busy());
  EXPECT_FALSE(analyzer.try_set_busy());
  EXPECT_TRUE(analyzer.busy());
  analyzer.clear_busy();
  EXPECT_TRUE(analyzer.try_set_busy());
}

}  // namespace
}  // namespace tonwick
