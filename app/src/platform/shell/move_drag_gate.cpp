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
  press_ = at;
  armed_ = false;
}

std::optional<MoveDragGate::Point> MoveDragGate::requested(Pointer now, int threshold) {
  if (!press_) return std::nullopt;
  armed_ = true;
  return follow(now, threshold);
}

std::optional<MoveDragGate::Point> MoveDragGate::moved(Pointer now, int threshold) {
  if (!armed_) return std::nullopt;
  return follow(now, threshold);
}

void MoveDragGate::reset() {
  press_.reset();
  armed_ = false;
}

std::optional<MoveDragGate::Point> MoveDragGate::follow(Pointer now, int threshold) {
  if (!now.primary_down) {
    reset();
    return std::nullopt;
  }
  if (!past_threshold(*press_, now.at, threshold)) return std::nullopt;
  const Point from = *press_;
  reset();
  return from;
}

}  // namespace tonwick
