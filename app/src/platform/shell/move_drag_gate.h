#pragma once

// When a move of the window by the pointer, asked for by its page, starts.
//
// The page asks for the move when its primary button goes down on the
// window's handle, but the request reaches the window only after a round trip
// through the web engine and the application, when the button may be up
// again. A window manager's move started then holds the keyboard and the
// pointer until the pointer moves next: a click on the handle swallowed the
// keys typed after it. So, as a title bar does, the window remembers where
// the primary button went down, and the request only arms a move that starts
// once the pointer, with the button still down, has gone past the desktop's
// drag threshold from there; it starts from that point, so that the spot
// pressed stays under the pointer. A request that comes once the button is up
// starts nothing; a release, and a window that lost the focus or was hidden or
// left its page, disarm it.
//
// Pure logic: the window feeds it the presses on its web view, the pointer's
// motions, the page's requests and the pointer's state as the display reports
// it, and starts the move when it answers a starting point.

#include <optional>

namespace tonwick {

class MoveDragGate {
 public:
  // On the screen, in the display's logical pixels.
  struct Point {
    double x = 0;
    double y = 0;
    bool operator==(const Point&) const = default;
  };
  // The pointer as the display reports it now.
  struct Pointer {
    Point at;
    bool primary_down = false;
  };

  // The primary button went down on the window at `at`.
  void pressed(Point at);
  // The page asks for a move. Answers the point the move starts from, when it starts now.
  std::optional<Point> requested(Pointer now, int threshold);
  // The pointer moved. Answers the point the move starts from, when it starts now.
  std::optional<Point> moved(Pointer now, int threshold);
  // A move is asked for and waits for the pointer.
  bool armed() const { return armed_; }
  // The primary button was let go, or the window lost the focus, was hidden
  // or left its page: no move waits, and the press is forgotten.
  void reset();

 private:
  std::optional<Point> follow(Pointer now, int threshold);

  std::optional<Point> press_;
  bool armed_ = false;
};

}  // namespace tonwick
