/*
 * Replays drags against a gate that decides when a window should move. Presses, releases, page
 * requests and motions arrive in differing orders, and after each step the gate's answer is
 * compared with the expected one, silence included. A drag past the threshold yields one action:
 * start a move from the press point while the button is held, or move by the whole distance once
 * it has been released. Each case has its own gate, because the state carried from step to step is
 * what is tested.
 */
#include "platform/shell/move_drag_gate.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace tonwick {

// These printers make a failed comparison readable. They stand outside the unnamed namespace
// because GoogleTest finds them by argument-dependent lookup, which searches the namespace of the
// printed type.
void PrintTo(const MoveDragGate::Point& point, std::ostream* out) { *out << "(" << point.x << ", " << point.y << ")"; }
void PrintTo(const MoveDragGate::StartMove& start, std::ostream* out) {
  *out << "start the move from ";
  PrintTo(start.from, out);
}
void PrintTo(const MoveDragGate::MoveBy& move, std::ostream* out) {
  *out << "move by (" << move.dx << ", " << move.dy << ")";
}

namespace {

using Point = MoveDragGate::Point;
using Action = MoveDragGate::Action;

// One thing reaching the gate: a primary press, its release, the page's request
// or a motion (with the pointer as the display reports it), or a reset (focus
// lost, hidden, page left); and what the gate must answer to it, if anything.
struct DragStep {
  enum Kind { press, release, request, motion, reset } kind;
  Point at{};
  // Read for requests and motions only. A release carries no button state to the gate, so the
  // value its helper fills in has no effect.
  bool down = false;
  // Empty means the gate must stay silent at this step.
  std::optional<Action> answer{};
};

constexpr bool kDown = true;
constexpr bool kUp = false;

Action starts_from(double x, double y) { return MoveDragGate::StartMove{{x, y}}; }
// The distance is signed, release point minus press point: from (100, 100) to (40, 60) is (-60,
// -40).
Action moves_by(double dx, double dy) { return MoveDragGate::MoveBy{dx, dy}; }

DragStep pressed_at(double x, double y) { return {DragStep::press, {x, y}}; }
DragStep let_go_at(double x, double y, std::optional<Action> answer = std::nullopt) {
  return {DragStep::release, {x, y}, kUp, answer};
}
DragStep asked(double x, double y, bool down, std::optional<Action> answer = std::nullopt) {
  return {DragStep::request, {x, y}, down, answer};
}
DragStep moved_to(double x, double y, bool down, std::optional<Action> answer = std::nullopt) {
  return {DragStep::motion, {x, y}, down, answer};
}
constexpr DragStep kGateReset{DragStep::reset};

struct DragCase {
  std::string name;
  std::vector<DragStep> steps;
};

TEST(MoveDragGateTest, MovesTheWindowOnlyForADragPastTheThresholdAndNeverStartsAMoveWithTheButtonUp) {
  // The threshold itself still counts as a click, and each axis is measured separately. From a
  // press at (100, 100), a motion to (108, 92) waits, though it is about 11 away in a straight
  // line, while (109, 100) or (100, 91) is 9 along one axis and starts the move.
  const int threshold = 8;
  // The pointer state in a request or motion can run ahead of the release event. When a request
  // finds the button already up but no release has come, the gate waits, and the release point
  // decides: with a press at (100, 100), a request at (130, 100) and a release at (40, 60), the
  // window moves by (-60, -40), not by (30, 0). Later motions reported as held must not start a
  // move in between. Steps repeated after an action expect silence, which shows that a gesture is
  // used up once it has been answered.
  const std::vector<DragCase> cases{
      // Held down.
      {"a request without a press does nothing",
       {asked(100, 100, kDown), moved_to(150, 150, kDown), let_go_at(150, 150)}},
      {"held within the threshold the move waits; past it, the move starts from the press, once",
       {pressed_at(100, 100), asked(100, 100, kDown), moved_to(108, 92, kDown),
        moved_to(109, 100, kDown, starts_from(100, 100)), moved_to(150, 100, kDown), asked(150, 100, kDown),
        let_go_at(150, 100)}},
      {"either axis past the threshold will do",
       {pressed_at(100, 100), asked(100, 100, kDown), moved_to(100, 91, kDown, starts_from(100, 100))}},
      {"motions before the request start nothing; past the threshold at the request, the move starts at once",
       {pressed_at(100, 100), moved_to(130, 100, kDown), asked(130, 100, kDown, starts_from(100, 100))}},
      {"the move starts from the latest press",
       {pressed_at(100, 100), let_go_at(100, 100), pressed_at(200, 50), asked(200, 50, kDown),
        moved_to(200, 70, kDown, starts_from(200, 50))}},
      {"a request while held, let go within the threshold: nothing moves, and the gesture is over",
       {pressed_at(100, 100), asked(100, 100, kDown), let_go_at(104, 103), moved_to(150, 100, kDown),
        asked(150, 100, kDown)}},
      {"a request while held, let go past the threshold before a motion came: the window moves by the distance",
       {pressed_at(100, 100), asked(100, 100, kDown), let_go_at(130, 100, moves_by(30, 0)), asked(130, 100, kUp)}},
      {"a motion with the button up leaves the decision to the release, which no motion held down overrides",
       {pressed_at(100, 100), asked(100, 100, kDown), moved_to(150, 100, kUp), moved_to(160, 100, kDown),
        asked(160, 100, kDown), let_go_at(150, 100, moves_by(50, 0))}},
      // Let go before the request came.
      {"a quick drag over before the request moves the window by its distance, once",
       {pressed_at(100, 100), moved_to(70, 80, kDown), let_go_at(40, 60), asked(40, 60, kUp, moves_by(-60, -40)),
        asked(40, 60, kUp), let_go_at(40, 60)}},
      {"a click, then the request: nothing moves",
       {pressed_at(100, 100), let_go_at(103, 98), asked(103, 98, kUp), moved_to(150, 100, kDown),
        let_go_at(150, 100)}},
      {"at the threshold itself the release is a click",
       {pressed_at(100, 100), let_go_at(108, 92), asked(108, 92, kUp)}},
      {"the display up, the release on its way: the request waits for it; past the threshold the window moves",
       {pressed_at(100, 100), asked(130, 100, kUp), moved_to(150, 100, kDown), moved_to(130, 100, kUp),
        let_go_at(40, 60, moves_by(-60, -40)), asked(40, 60, kUp), let_go_at(40, 60)}},
      {"the display up, the release on its way: the request waits for it; within the threshold nothing moves",
       {pressed_at(100, 100), asked(104, 100, kUp), moved_to(150, 100, kDown), let_go_at(104, 100),
        asked(104, 100, kUp)}},
      // Forgotten.
      {"a new press forgets the ended gesture",
       {pressed_at(100, 100), let_go_at(160, 140), pressed_at(300, 300), asked(300, 300, kUp),
        let_go_at(302, 300)}},
      {"a new press forgets a request waiting for the release",
       {pressed_at(100, 100), asked(100, 100, kUp), pressed_at(300, 300), let_go_at(360, 340)}},
      {"a reset forgets the ended gesture",
       {pressed_at(100, 100), let_go_at(160, 140), kGateReset, asked(160, 140, kUp)}},
      {"a reset forgets a request waiting for the release",
       {pressed_at(100, 100), asked(100, 100, kUp), kGateReset, let_go_at(160, 140)}},
      {"a reset forgets a request waiting for the pointer",
       {pressed_at(100, 100), asked(100, 100, kDown), kGateReset, moved_to(150, 100, kDown), let_go_at(150, 100)}},
  };
  for (const DragCase& drag_case : cases) {
    SCOPED_TRACE(drag_case.name);
    MoveDragGate gate;
    for (std::size_t index = 0; index < drag_case.steps.size(); ++index) {
      const DragStep& step = drag_case.steps[index];
      const MoveDragGate::Pointer pointer{step.at, step.down};
      // Stays empty for a press and a reset, which return no action, so those steps go through the
      // same comparison as the others.
      std::optional<Action> answer;
      switch (step.kind) {
        case DragStep::press: gate.pressed(step.at); break;
        // The threshold is passed with each call that can decide a drag; a press only records
        // where the drag begins.
        case DragStep::release: answer = gate.released(step.at, threshold); break;
        case DragStep::request: answer = gate.requested(pointer, threshold); break;
        case DragStep::motion: answer = gate.moved(pointer, threshold); break;
        case DragStep::reset: gate.reset(); break;
      }
      // Checked after every step, so an action that comes too early or a second time fails at its
      // own index, even if the expected one follows.
      EXPECT_EQ(answer, step.answer) << "step " << index;
    }
  }
}

}  // namespace
}  // namespace tonwick
