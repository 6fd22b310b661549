/*
 * Computes window positions in 64-bit integers and narrows them to int32 only in the result, so
 * sums near the limits cannot overflow. `placement_bounds` turns a work area and a window size
 * into the range of allowed top-left positions, and the other functions choose or correct a point
 * against that range.
 */
#include "shell/mini_window_placement.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace tonwick {
namespace {

constexpr double kSpacingLogicalPixels = 16.0;

std::int32_t saturate(std::int64_t value) {
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, std::numeric_limits<std::int32_t>::min(),
                                                            std::numeric_limits<std::int32_t>::max()));
}

// How far a window of `outer` length can sit from the start of `available`.
std::int64_t free_length(std::uint32_t available, std::uint32_t outer) {
  // Compared before subtracting, so the length is never negative: 1920 and 380 give 1540, 300 and
  // 380 give 0.
  return outer > available ? 0 : static_cast<std::int64_t>(available) - outer;
}

PhysicalPosition saturated(std::int64_t x, std::int64_t y) { return {saturate(x), saturate(y)}; }

// Raised to the low edge when below it, lowered to the high edge (never below the low one) when above.
std::int64_t clamp_to_edges(std::int64_t value, std::int64_t low, std::int64_t high) {
  // The low edge wins when the edges are crossed, a case that std::clamp does not allow.
  if (value < low) return low;
  return std::min(value, std::max(high, low));
}

PhysicalPosition clamped(const PlacementBounds& bounds, std::int64_t x, std::int64_t y) {
  return saturated(clamp_to_edges(x, bounds.left, bounds.right), clamp_to_edges(y, bounds.top, bounds.bottom));
}

}  // namespace

std::int32_t scaled_spacing(double scale_factor) {
  // A scale of 1.25 gives 20, and 1.5 gives 24.
  const double spacing = std::round(kSpacingLogicalPixels * scale_factor);
  // NaN would fail both comparisons below and reach the cast, which is undefined for it, as it is
  // for values out of range.
  if (std::isnan(spacing)) return 0;
  if (spacing <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    return std::numeric_limits<std::int32_t>::min();
  }
  if (spacing >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(spacing);
}

PlacementBounds placement_bounds(const PhysicalRect& work_area, PhysicalSize outer) {
  const std::int64_t left = work_area.position.x;
  const std::int64_t top = work_area.position.y;
  return {.left = left,
          .top = top,
          .right = left + free_length(work_area.size.width, outer.width),
          .bottom = top + free_length(work_area.size.height, outer.height)};
}

// May lie before the left or top edge when the margin exceeds the free length; the caller clamps
// it.
PhysicalPosition corner_position(const PlacementBounds& bounds, std::int32_t margin) {
  return saturated(bounds.right - margin, bounds.bottom - margin);
}

PhysicalPosition clamp_into(const PlacementBounds& bounds, PhysicalPosition position) {
  return clamped(bounds, position.x, position.y);
}

std::optional<MoveDirection> move_direction(std::string_view action) {
  if (action == "up") return MoveDirection::up;
  if (action == "down") return MoveDirection::down;
  if (action == "left") return MoveDirection::left;
  if (action == "right") return MoveDirection::right;
  return std::nullopt;
}

PhysicalPosition moved_position(PhysicalPosition position, MoveDirection direction, std::int32_t step,
                                const std::optional<PlacementBounds>& bounds) {
  std::int64_t x = position.x;
  std::int64_t y = position.y;
  // y grows downwards, so "up" subtracts.
  switch (direction) {
    case MoveDirection::up: y -= step; break;
    case MoveDirection::down: y += step; break;
    case MoveDirection::left: x -= step; break;
    case MoveDirection::right: x += step; break;
  }
  // From x 10, a step of 16 to the left gives -6; bounds starting at 0 turn that into 0, and
  // without bounds it stays -6.
  return bounds ? clamped(*bounds, x, y) : saturated(x, y);
}

}  // namespace tonwick
