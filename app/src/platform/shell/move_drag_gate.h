#pragma once

// What a move of the window by the pointer, asked for by its page, does.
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
// pressed stays under the pointer.
//
// A quick drag is over before the request comes: the window remembers where
// the button was let go too, and a request that finds the drag ended past the
// threshold moves the window itself by the drag's distance, as the window
// manager would have moved it; one that finds a click (let go within the
// threshold) does nothing. When the display already has the button up but its
// release has not reached the window yet, the request waits for the release
// and decides with its point. A window manager's move never starts once the
// button is up.
//
// Each gesture is decided once. A new press forgets the gesture before it; a
// window that lost the focus, was hidden or left its page forgets everything.
// A request still on its way when the next press comes acts on that press.
//
// Pure logic: the window feeds it the presses and releases on its web view,
// the pointer's motions, the page's requests and the pointer's state as the
// display reports it, and does what it answers.

#include <optional>
#include <variant>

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
  // The window manager's move by the pointer, from the point pressed.
  struct StartMove {
    Point from;
    bool operator==(const StartMove&) const = default;
  };
  // The window moved at once by this distance.
  struct MoveBy {
    double dx = 0;
    double dy = 0;
    bool operator==(const MoveBy&) const = default;
  };
  using Action = std::variant<StartMove, MoveBy>;

  // The primary button went down on the window at `at`.
  void pressed(Point at);
  // The primary button was let go on the window at `at`. Answers what to do now.
  std::optional<Action> released(Point at, int threshold);
  // The page asks for a move. Answers what to do now.
  std::optional<Action> requested(Pointer now, int threshold);
  // The pointer moved. Answers what to do now.
  std::optional<Action> moved(Pointer now, int threshold);
  // A request waits for the pointer to go past the threshold with the button down.
  bool follows_pointer() const { return waiting_ == Waiting::for_pointer; }
  // The window lost the focus, was hidden or left its page: everything is forgotten.
  void reset();

 private:
  enum class Waiting { nothing, for_pointer, for_release };

  std::optional<Action> ended(Point release, int threshold);

  std::optional<Point> press_;
  std::optional<Point> release_;  // of the press, once the window saw it
  Waiting waiting_ = Waiting::nothing;
};

}  // namespace tonwick
