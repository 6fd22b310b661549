#pragma once

// Where the mini window goes on its monitor: the bottom-right corner of the
// work area for a new window, and never outside the work area afterwards.
// Pure arithmetic in physical pixels; the results saturate at the int32 range.

#include "platform/shell/desktop_shell.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tonwick {

// round(16 × scale factor), saturated to int32: the margin of a new window and
// the step of a keyboard move.
std::int32_t scaled_spacing(double scale_factor);

// The positions a window of `outer` size may take so that it lies inside the
// work area; a window wider or taller than the work area sits at its left or top.
struct PlacementBounds {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
};

PlacementBounds placement_bounds(const PhysicalRect& work_area, PhysicalSize outer);

// The bottom-right corner of the bounds, `margin` away from both edges.
PhysicalPosition corner_position(const PlacementBounds& bounds, std::int32_t margin);

// The nearest position inside the bounds.
PhysicalPosition clamp_into(const PlacementBounds& bounds, PhysicalPosition position);

enum class MoveDirection { up, down, left, right };

// "up", "down", "left" or "right"; nothing for any other text.
std::optional<MoveDirection> move_direction(std::string_view action);

// `position` moved by `step` in `direction`, inside the bounds when they are known.
PhysicalPosition moved_position(PhysicalPosition position, MoveDirection direction, std::int32_t step,
                                const std::optional<PlacementBounds>& bounds);

}  // namespace tonwick
