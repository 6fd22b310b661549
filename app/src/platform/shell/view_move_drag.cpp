/*
 * Lets a page move its window by the pointer. Button and motion signals of the view, along with
 * the page's request, feed a MoveDragGate; the optional action it answers goes through act, which
 * either starts the window manager's move or shifts the window itself. The signal handlers return
 * FALSE throughout, so the page still receives the events.
 */
#include "platform/shell/view_move_drag.h"

#include <gtk/gtk.h>

#include <cmath>

namespace tonwick {

ViewMoveDrag::ViewMoveDrag(GtkWidget* view, GtkWindow* window) : view_(view), window_(window) {
  g_signal_connect(view_, "button-press-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(on_button), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(on_motion), this);
}

ViewMoveDrag::~ViewMoveDrag() { g_signal_handlers_disconnect_by_data(view_, this); }

void ViewMoveDrag::request(std::uint32_t time) { act(gate_.requested(pointer(), threshold()), time); }

int ViewMoveDrag::on_button(GtkWidget*, GdkEvent* event, ViewMoveDrag* self) {
  const GdkEventButton& button = event->button;
  if (button.button != GDK_BUTTON_PRIMARY) return FALSE;
  const MoveDragGate::Point at{button.x_root, button.y_root};
  // The extra press types GTK sends for double and triple clicks match neither test, so the gate
  // gets just the plain presses and releases.
  if (button.type == GDK_BUTTON_PRESS) self->gate_.pressed(at);
  if (button.type == GDK_BUTTON_RELEASE) self->act(self->gate_.released(at, self->threshold()), button.time);
  return FALSE;
}

int ViewMoveDrag::on_motion(GtkWidget*, GdkEvent* event, ViewMoveDrag* self) {
  // Spares the query to the display on every ordinary pointer movement.
  if (!self->gate_.follows_pointer()) return FALSE;
  // Position and button state come from one query of the display, not from the event, which may
  // have waited in the queue.
  self->act(self->gate_.moved(self->pointer(), self->threshold()), event->motion.time);
  return FALSE;
}

// Asked of the display itself: a release that has not reached the view yet counts
// (the gate then waits for that release).
MoveDragGate::Pointer ViewMoveDrag::pointer() const {
  GdkDevice* device = gdk_seat_get_pointer(gdk_display_get_default_seat(gtk_widget_get_display(view_)));
  // Asking relative to the root window gives root coordinates, the same kind as x_root and y_root
  // in on_button, so the gate can compare the points.
  GdkWindow* root = gdk_screen_get_root_window(gtk_widget_get_screen(view_));
  double x = 0, y = 0;
  GdkModifierType mask{};
  gdk_window_get_device_position_double(root, device, &x, &y, &mask);
  return {.at = {x, y}, .primary_down = (mask & GDK_BUTTON1_MASK) != 0};
}

int ViewMoveDrag::threshold() const {
  int pixels = 0;
  // The user's GTK setting for how many pixels the pointer must travel before a press becomes a
  // drag.
  g_object_get(gtk_widget_get_settings(view_), "gtk-dnd-drag-threshold", &pixels, nullptr);
  return pixels;
}

// Without an action nothing happens; otherwise one of the two alternatives matches. Only the
// window manager's move needs the time stamp.
void ViewMoveDrag::act(const std::optional<MoveDragGate::Action>& action, std::uint32_t time) {
  if (!action) return;
  if (const auto* start = std::get_if<MoveDragGate::StartMove>(&*action)) start_move(start->from, time);
  if (const auto* distance = std::get_if<MoveDragGate::MoveBy>(&*action)) move_by(*distance);
}

void ViewMoveDrag::start_move(MoveDragGate::Point from, std::uint32_t time) {
  // Rounded, as a bare cast would cut 10.6 down to 10.
  gtk_window_begin_move_drag(window_, GDK_BUTTON_PRIMARY, static_cast<int>(std::lround(from.x)),
                             static_cast<int>(std::lround(from.y)), time);
}

// The window's position is in the same root coordinates as the events' points.
// As a window manager's move by the pointer, it is not kept to the work area.
void ViewMoveDrag::move_by(MoveDragGate::MoveBy distance) {
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  // The distance is added to the position just read: at x = 100 a dx of 2.5 moves the window to
  // 103, and -2.5 to 97, as lround rounds halves away from zero.
  gtk_window_move(window_, x + static_cast<int>(std::lround(distance.dx)),
                  y + static_cast<int>(std::lround(distance.dy)));
}

}  // namespace tonwick
