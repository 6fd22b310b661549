#pragma once

// The MoveDragGate of one window over GTK: it follows the primary button and
// the pointer on the window's web view, asks the display whether the button is
// still down, and does what the gate answers: it starts the window manager's
// move of the window from a point, or moves the window by a distance. Main
// thread only.

#include "platform/shell/move_drag_gate.h"

#include <cstdint>
#include <optional>

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;
typedef union _GdkEvent GdkEvent;

namespace tonwick {

class ViewMoveDrag {
 public:
  // Connects to the pointer events of `view`, the web view that fills `window`.
  ViewMoveDrag(GtkWidget* view, GtkWindow* window);
  ~ViewMoveDrag();
  ViewMoveDrag(const ViewMoveDrag&) = delete;
  ViewMoveDrag& operator=(const ViewMoveDrag&) = delete;

  // The page asks for a move of the window by the pointer; `time` stamps the request.
  void request(std::uint32_t time);
  // The window lost the focus, was hidden or left its page.
  void reset() { gate_.reset(); }

 private:
  static int on_button(GtkWidget*, GdkEvent* event, ViewMoveDrag* self);
  static int on_motion(GtkWidget*, GdkEvent* event, ViewMoveDrag* self);
  MoveDragGate::Pointer pointer() const;
  int threshold() const;
  void act(const std::optional<MoveDragGate::Action>& action, std::uint32_t time);
  void start_move(MoveDragGate::Point from, std::uint32_t time);
  void move_by(MoveDragGate::MoveBy distance);

  GtkWidget* view_;
  GtkWindow* window_;
  MoveDragGate gate_;
};

}  // namespace tonwick
