#include "platform/shell/move_drag_gate.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tonwick {

void PrintTo(const MoveDragGate::Point& point, std::ostream* out) { *out << "(" << point.x << ", " << point.y << ")"; }

namespace {

using Point = MoveDragGate::Point;

// One thing reaching the gate: a primary press, the page's request or a motion
// (with the pointer as the display reports it, and the point the move must
// start from, if it starts), or a reset (a release, focus lost, hidden).
struct DragStep {
  enum Kind { press, request, motion, reset } kind;
  Point at{};
  bool down = false;
  std::optional<Point> start{};
};

constexpr bool kDown = true;
constexpr bool kUp = false;

DragStep pressed_at(double x, double y) { return {DragStep::press, {x, y}}; }
DragStep asked(double x, double y, bool down, std::optional<Point> start = std::nullopt) {
  return {DragStep::request, {x, y}, down, start};
}
DragStep moved_to(double x, double y, bool down, std::optional<Point> start = std::nullopt) {
  return {DragStep::motion, {x, y}, down, start};
}
constexpr DragStep kLetGo{DragStep::reset};

struct DragCase {
  std::string name;
  std::vector<DragStep> steps;
};

TEST(MoveDragGateTest, StartsAMoveOnlyPastTheThresholdWithThePrimaryButtonDown) {
  const int threshold = 8;
  const std::vector<DragCase> cases{
      {"a request once the button is up starts nothing, nor does a later motion",
       {pressed_at(100, 100), asked(100, 100, kUp), moved_to(150, 100, kDown)}},
      {"a request without a press starts nothing", {asked(100, 100, kDown), moved_to(150, 150, kDown)}},
      {"held within the threshold the move waits; past it, the move starts from the press, once",
       {pressed_at(100, 100), asked(100, 100, kDown), moved_to(108, 92, kDown),
        moved_to(109, 100, kDown, Point{100, 100}), moved_to(150, 100, kDown), asked(150, 100, kDown)}},
      {"either axis past the threshold will do",
       {pressed_at(100, 100), asked(100, 100, kDown), moved_to(100, 91, kDown, Point{100, 100})}},
      {"motions before the request start nothing; past the threshold at the request, the move starts at once",
       {pressed_at(100, 100), moved_to(130, 100, kDown), asked(130, 100, kDown, Point{100, 100})}},
      {"a release disarms the move",
       {pressed_at(100, 100), asked(100, 100, kDown), kLetGo, moved_to(150, 100, kDown), asked(150, 100, kDown)}},
      {"a motion with the button up disarms the move",
       {pressed_at(100, 100), asked(100, 100, kDown), moved_to(150, 100, kUp), moved_to(160, 100, kDown)}},
      {"the move starts from the latest press",
       {pressed_at(100, 100), kLetGo, pressed_at(200, 50), asked(200, 50, kDown),
        moved_to(200, 70, kDown, Point{200, 50})}},
  };
  for (const DragCase& drag_case : cases) {
    SCOPED_TRACE(drag_case.name);
    MoveDragGate gate;
    for (std::size_t index = 0; index < drag_case.steps.size(); ++index) {
      const DragStep& step = drag_case.steps[index];
      const MoveDragGate::Pointer pointer{step.at, step.down};
      switch (step.kind) {
        case DragStep::press: gate.pressed(step.at); break;
        case DragStep::request: EXPECT_EQ(gate.requested(pointer, threshold), step.start) << "step " << index; break;
        case DragStep::motion: EXPECT_EQ(gate.moved(pointer, threshold), step.start) << "step " << index; break;
        case DragStep::reset: gate.reset(); break;
      }
    }
  }
}

}  // namespace
}  // namespace tonwick
