/*
 * Checks the arithmetic that places and moves the mini window, without a window system. A work
 * area and a window size give the bounds for the window's top-left corner; a scaled margin then
 * gives the starting corner, and clamping or stepping keeps later positions inside these bounds.
 * Coordinates are physical pixels in int32, and results beyond that range stop at its ends instead
 * of wrapping.
 */
#include "shell/mini_window_placement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <string>

namespace tonwick {
namespace {

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST(ScaledSpacing, RoundsSixteenTimesTheScaleAndSaturates) {
  struct Case {
    double scale;
    std::int32_t expected;
  };
  // Ties round away from zero: 1.03125 gives 16.5 and so 17, while 1.09 gives 17.44 and also 17.
  // Infinity stops at the largest int32, and a scale that is not a number gives 0.
  for (const Case& c : {Case{1.0, 16}, Case{1.5, 24}, Case{1.25, 20}, Case{2.0, 32}, Case{1.03125, 17},
                        Case{1.09, 17}, Case{0.0, 0}, Case{-1.0, -16}, Case{1e12, kMax}, Case{-1e12, kMin},
                        Case{std::numeric_limits<double>::infinity(), kMax}, Case{std::nan(""), 0}}) {
    EXPECT_EQ(scaled_spacing(c.scale), c.expected) << "scale " << c.scale;
  }
}

struct CornerCase {
  const char* name;
  PhysicalRect work_area;
  PhysicalSize outer;
  double scale;
  PhysicalPosition expected;
  friend void PrintTo(const CornerCase& c, std::ostream* out) { *out << c.name; }
};

class CornerPlacementTest : public ::testing::TestWithParam<CornerCase> {};

// A new window: the bottom-right corner of the work area, a margin away from its edges, never outside it.
TEST_P(CornerPlacementTest, PlacesANewWindow) {
  const CornerCase& c = GetParam();
  const PlacementBounds bounds = placement_bounds(c.work_area, c.outer);
  // The corner is clamped after the margin is taken off, because in a tight work area the margin
  // alone would push the window out.
  EXPECT_EQ(clamp_into(bounds, corner_position(bounds, scaled_spacing(c.scale))), c.expected);
}

// FullHdAtScaleOne: 1920 - 380 - 16 = 1524 and 1040 - 286 - 16 = 738. With the monitor to the
// left, x is -1920 + 1920 - 380 - 16 = -396. A window exactly as wide as the work area would start
// at -16 and is clamped to 0; one larger than the work area keeps its top-left corner at that of
// the area, so its near edges stay in view.
INSTANTIATE_TEST_SUITE_P(
    Cases, CornerPlacementTest,
    ::testing::Values(
        CornerCase{"FullHdAtScaleOne", {{0, 0}, {1920, 1040}}, {380, 286}, 1.0, {1524, 738}},
        // 570 x 429 physical pixels is 380 x 286 at 1.5; the corner sits 24 pixels from both edges.
        CornerCase{"MarginOf24AtScaleOnePointFive", {{0, 0}, {2880, 1560}}, {570, 429}, 1.5, {2286, 1107}},
        CornerCase{"MonitorLeftOfThePrimary", {{-1920, 0}, {1920, 1040}}, {380, 286}, 1.0, {-396, 738}},
        CornerCase{"WorkAreaBelowATopPanel", {{0, 32}, {1280, 868}}, {380, 286}, 1.0, {884, 598}},
        CornerCase{"WiderAndTallerThanTheWorkArea", {{100, 50}, {300, 200}}, {380, 286}, 1.0, {100, 50}},
        CornerCase{"ExactlyAsWideAsTheWorkArea", {{0, 0}, {380, 1040}}, {380, 286}, 1.0, {0, 738}}),
    [](const ::testing::TestParamInfo<CornerCase>& info) { return std::string(info.param.name); });

TEST(ClampInto, BringsAWindowBackToTheNearestPositionInsideTheWorkArea) {
  const PlacementBounds bounds = placement_bounds({{0, 0}, {1920, 1040}}, {380, 286});
  // The bounds limit the top-left corner and not the far edge: 1920 - 380 = 1540 and 1040 - 286 =
  // 754.
  EXPECT_EQ(bounds.right, 1540);
  EXPECT_EQ(bounds.bottom, 754);
  struct Case {
    PhysicalPosition position;
    PhysicalPosition expected;
  };
  for (const Case& c : {Case{{1700, 900}, {1540, 754}},  // dragged half off to the bottom right
                        Case{{-190, 300}, {0, 300}},      // half off to the left
                        Case{{800, -143}, {800, 0}},      // half above the top
                        Case{{1000, 500}, {1000, 500}},   // inside: stays
                        Case{{1540, 754}, {1540, 754}},   // on the edges: stays
                        Case{{kMin, kMax}, {0, 754}}}) {
    EXPECT_EQ(clamp_into(bounds, c.position), c.expected) << c.position.x << "," << c.position.y;
  }
}

TEST(ClampInto, FarCornersSaturateAtTheInt32Range) {
  // A work area that reaches past the int32 range: its far edges saturate instead of wrapping.
  const PlacementBounds bounds = placement_bounds({{kMax - 10, kMax - 10}, {4'000'000'000u, 4'000'000'000u}}, {1, 1});
  // The margin does not show because the far edge lies beyond int32 by much more than 16. Taking
  // 16 off an edge that was already cut to kMax would give kMax - 16 and fail.
  EXPECT_EQ(corner_position(bounds, 16), (PhysicalPosition{kMax, kMax}));
  EXPECT_EQ(clamp_into(bounds, {kMax, 0}), (PhysicalPosition{kMax, kMax - 10}));
}

TEST(MoveDirection, KnowsOnlyTheFourExactWords) {
  EXPECT_EQ(move_direction("up"), MoveDirection::up);
  EXPECT_EQ(move_direction("down"), MoveDirection::down);
  EXPECT_EQ(move_direction("left"), MoveDirection::left);
  EXPECT_EQ(move_direction("right"), MoveDirection::right);
  for (const char* other : {"Up", "RIGHT", "", "upward", " left", "show"}) {
    EXPECT_EQ(move_direction(other), std::nullopt) << '"' << other << '"';
  }
}

TEST(MovedPosition, StepsInsideTheWorkAreaAndStopsAtItsEdges) {
  const PlacementBounds bounds = placement_bounds({{0, 0}, {1920, 1040}}, {380, 286});
  PhysicalPosition position{1500, 700};
  std::vector<std::int32_t> xs;
  for (int press = 0; press < 4; ++press) {
    position = moved_position(position, MoveDirection::right, 16, bounds);
    xs.push_back(position.x);
  }
  // The third step would reach 1532 + 16 = 1548 and is cut to 1540, where the fourth one stays.
  EXPECT_EQ(xs, (std::vector<std::int32_t>{1516, 1532, 1540, 1540}));
  EXPECT_EQ(position.y, 700);
  EXPECT_EQ(moved_position({10, 10}, MoveDirection::up, 16, bounds), (PhysicalPosition{10, 0}));
  EXPECT_EQ(moved_position({10, 10}, MoveDirection::left, 16, bounds), (PhysicalPosition{0, 10}));
  // 740 + 16 = 756 is cut to the lower bound of 754.
  EXPECT_EQ(moved_position({10, 740}, MoveDirection::down, 16, bounds), (PhysicalPosition{10, 754}));
}

// Without bounds a step may leave the screen, as in 0 - 24 = -24. The int32 range is then the sole
// limit: kMax - 3 + 16 gives kMax.
TEST(MovedPosition, WithoutAKnownMonitorMovesFreelyUpToTheInt32Range) {
  EXPECT_EQ(moved_position({1540, 754}, MoveDirection::right, 16, std::nullopt), (PhysicalPosition{1556, 754}));
  EXPECT_EQ(moved_position({0, 0}, MoveDirection::up, 24, std::nullopt), (PhysicalPosition{0, -24}));
  EXPECT_EQ(moved_position({kMax - 3, 0}, MoveDirection::right, 16, std::nullopt), (PhysicalPosition{kMax, 0}));
  EXPECT_EQ(moved_position({0, kMin + 3}, MoveDirection::up, 16, std::nullopt), (PhysicalPosition{0, kMin}));
}

}  // namespace
}  // namespace tonwick
