/*
 * Turns presses, releases, requests and pointer motions into at most one move per press. press_
 * marks a gesture under way, release_ its end, and waiting_ what a request still needs before it
 * is decided. Both moved and ended copy the press point and then reset all three, so later calls
 * find nothing left to decide.
 */
#include "platform/shell/move_drag_gate.h"

#include <cmath>

namespace tonwick {
namespace {

// GTK's rule for a drag (gtk_drag_check_threshold).
bool past_threshold(MoveDragGate::Point from, MoveDragGate::Point to, int threshold) {
  return std::abs(to.x - from.x) > threshold || std::abs(to.y - from.y) > threshold;
}

}  // namespace

void MoveDragGate::pressed(Point at) {
  reset();
  press_ = at;
}

std::optional<MoveDragGate::Action> MoveDragGate::released(Point at, int threshold) {
  if (!press_) return std::nullopt;
  release_ = at;
  if (waiting_ == Waiting::nothing) return std::nullopt;
  return ended(at, threshold);
}

std::optional<MoveDragGate::Action> MoveDragGate::requested(Pointer now, int threshold) {
  if (!press_) return std::nullopt;
  if (release_) return ended(*release_, threshold);
  // Once the display had the button up, only the release decides.
  if (waiting_ != Waiting::for_release) waiting_ = Waiting::for_pointer;
  return moved(now, threshold);
}

std::optional<MoveDragGate::Action> MoveDragGate::moved(Pointer now, int threshold) {
  if (waiting_ != Waiting::for_pointer) return std::nullopt;
  if (!now.primary_down) {
    waiting_ = Waiting::for_release;  // the release is on its way to the window
    return std::nullopt;
  }
  // press_ is set here: only requested starts the wait, after checking it, and reset clears both
  // together.
  if (!past_threshold(*press_, now.at, threshold)) return std::nullopt;
  const Point from = *press_;
  reset();
  return StartMove{from};
}

void MoveDragGate::reset() {
  press_.reset();
  release_.reset();
  waiting_ = Waiting::nothing;
}

std::optional<MoveDragGate::Action> MoveDragGate::ended(Point release, int threshold) {
  const Point from = *press_;
  reset();
  // With a threshold of 8, a press at x 100 let go at x 130 gives dx 30; at x 108 it is still a
  // click.
  if (!past_threshold(from, release, threshold)) return std::nullopt;
  return MoveBy{release.x - from.x, release.y - from.y};
}

}  // namespace tonwick
