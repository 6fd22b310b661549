/*
 * Drives a PitchTrack as its writer and its reader would: restart hands out an epoch, push_point
 * adds points under that epoch, and snapshot reads the state as of a given time. The tests cover
 * which pushes are ignored, how old points are dropped and when the current pitch expires. Times
 * are passed in as arguments, so no test sleeps.
 */
#include "voice_pitch/pitch_track.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

const PitchClock::time_point t0{};

class PitchTrackTest : public ::testing::Test {
 protected:
  // A new track is inactive and ignores pushes; restart activates it and returns the epoch that
  // push() has to quote.
  void SetUp() override { epoch = track.restart(); }
  void push(std::uint64_t sequence, double seconds, std::optional<double> hertz, PitchClock::time_point at) {
    track.push_point(epoch, sequence, {seconds, hertz}, at);
  }

  PitchTrack track;
  std::uint64_t epoch = 0;
};

TEST(PitchTrack, NewTrackReadsEmptyAndInactive) {
  const PitchTrack track;
  EXPECT_EQ(serialize_live_pitch(track.snapshot(t0)),
            R"({"epoch":0,"sequence":0,"active":false,"current_hertz":null,"points":[]})");
}

TEST(PitchTrack, RestartAndDeactivateMoveTheEpochAndClear) {
  PitchTrack track;
  EXPECT_EQ(track.restart(), 1u);
  track.push_point(1, 7, {0.5, 210.0}, t0);
  track.deactivate();
  const LivePitch after = track.snapshot(t0);
  EXPECT_EQ(after.epoch, 2u);
  EXPECT_FALSE(after.active);
  // The sequence goes back to 0 along with the points, so the next writer can count from the start
  // again.
  EXPECT_EQ(after.sequence, 0u);
  EXPECT_TRUE(after.points.empty());
  EXPECT_FALSE(after.current_hertz);
  EXPECT_EQ(track.restart(), 3u);
}

TEST_F(PitchTrackTest, JsonKeepsDeclaredMemberOrder) {
  push(2400, 0.05, 200.0, t0);
  push(4800, 0.125, std::nullopt, t0);
  push(6000, 0.25, 187.5, t0);
  EXPECT_EQ(serialize_live_pitch(track.snapshot(t0)),
            R"({"epoch":1,"sequence":6000,"active":true,"current_hertz":187.5,"points":[)"
            R"({"seconds":0.05,"hertz":200.0},{"seconds":0.125,"hertz":null},{"seconds":0.25,"hertz":187.5}]})");
}

TEST_F(PitchTrackTest, IgnoredPushesChangeNothingAndKeepTheUpdateTime) {
  push(10, 1.0, 200.0, t0);
  struct Case {
    const char* name;
    std::uint64_t epoch_offset;
    std::uint64_t sequence;
    double seconds;
  };
  // Each case breaks one rule and keeps the others, so a failure points at the rule that no longer
  // holds. `epoch_offset` is subtracted from the current epoch.
  const Case cases[] = {
      {"old epoch", 1, 11, 1.1},
      {"equal sequence", 0, 10, 1.1},
      {"lower sequence", 0, 9, 1.1},
      {"equal seconds", 0, 11, 1.0},
      {"earlier seconds", 0, 11, 0.9},
      {"not finite", 0, 11, std::numeric_limits<double>::quiet_NaN()},
      {"infinite", 0, 11, std::numeric_limits<double>::infinity()},
  };
  for (const Case& c : cases) {
    track.push_point(epoch - c.epoch_offset, c.sequence, {c.seconds, 300.0}, t0 + 500ms);
    // At 601 ms the accepted point is just too old to be current. Had the ignored push moved the
    // update time to 500 ms, the pitch would be only 101 ms old and still reported.
    const LivePitch now = track.snapshot(t0 + 601ms);
    EXPECT_EQ(now.points, (std::vector<PitchPoint>{{1.0, 200.0}})) << c.name;
    EXPECT_EQ(now.sequence, 10u) << c.name;
    EXPECT_FALSE(now.current_hertz) << c.name << ": the update time moved";
  }
}

TEST_F(PitchTrackTest, InactiveTrackIgnoresItsFormerWriter) {
  track.deactivate();
  track.push_point(epoch, 1, {0.1, 200.0}, t0);
  // Deactivation moved the epoch on by one, so this push quotes the right epoch and is refused
  // only because the track is inactive.
  track.push_point(epoch + 1, 1, {0.1, 200.0}, t0);
  EXPECT_TRUE(track.snapshot(t0).points.empty());
}

TEST_F(PitchTrackTest, LongPauseInsertsAnUnvoicedPoint) {
  push(1, 0.5, 200.0, t0);
  push(2, 0.85, 201.0, t0);  // 0.85 - 0.5 == 0.35 in doubles: no break
  // The gap is now 0.5 s, so an unvoiced point is put 1 ms after the last one, which breaks the
  // line there.
  push(3, 1.35, 202.0, t0);
  EXPECT_EQ(track.snapshot(t0).points,
            (std::vector<PitchPoint>{{0.5, 200.0}, {0.85, 201.0}, {0.85 + 0.001, std::nullopt}, {1.35, 202.0}}));
}

TEST_F(PitchTrackTest, KeepsAtMostOneHundredPoints) {
  // 120 points span only 6 s, so the count limit alone drops the first 20 and point 21 becomes the
  // oldest.
  for (int i = 1; i <= 120; ++i) push(i, i * 0.05, 200.0, t0);
  const auto points = track.snapshot(t0).points;
  ASSERT_EQ(points.size(), 100u);
  EXPECT_DOUBLE_EQ(points.front().seconds, 21 * 0.05);
  EXPECT_DOUBLE_EQ(points.back().seconds, 120 * 0.05);
}

TEST_F(PitchTrackTest, KeepsEightSeconds) {
  // Steps of 0.3 s stay under the pause limit, so no unvoiced points are added. The newest point
  // is at 20.1 s, which keeps 12.3 s and drops 12.0 s.
  for (int i = 1; i <= 67; ++i) push(i, i * 0.3, 200.0, t0);  // 20.1 s, under 100 points
  const auto points = track.snapshot(t0).points;
  const double newest = 67 * 0.3;
  EXPECT_DOUBLE_EQ(points.back().seconds, newest);
  for (const PitchPoint& p : points) EXPECT_GE(p.seconds, newest - 8.0);
  EXPECT_LT(points.front().seconds - 0.3, newest - 8.0);  // nothing within 8 s was dropped
}

TEST_F(PitchTrackTest, CurrentPitchIsFreshForSixHundredMilliseconds) {
  push(1, 0.05, 200.0, t0 + 1s);
  struct Case {
    PitchClock::time_point read_at;
    bool fresh;
  };
  // Exactly 600 ms still counts as fresh. The last case reads at a time before the push, and that
  // negative age counts as fresh too.
  const Case cases[] = {{t0 + 1s, true}, {t0 + 1600ms, true}, {t0 + 1601ms, false}, {t0, true}};
  for (const Case& c : cases) {
    const LivePitch pitch = track.snapshot(c.read_at);
    EXPECT_EQ(pitch.current_hertz.has_value(), c.fresh) << (c.read_at - t0).count();
    EXPECT_EQ(pitch.points.size(), 1u);
  }
}

TEST_F(PitchTrackTest, UnvoicedPointClearsTheCurrentPitch) {
  push(1, 0.05, 200.0, t0);
  push(2, 0.10, std::nullopt, t0);
  EXPECT_FALSE(track.snapshot(t0).current_hertz);
}

}  // namespace
}  // namespace tonwick
