#pragma once

// Which key events a window drops because their key went down before its web
// view had the keyboard focus.
//
// The display repeats a held key in whichever window has the focus now, not
// in the one where it went down. A key held while the focus moves (a window
// that hides, another that shows) thus reaches the other window's page as
// presses of a key that the page never saw go down, and then as its release:
// on a focused button, the presses make it active and the release clicks it.
// So a view drops an auto-repeated press of a key whose first press it has
// not seen since it got the focus (or since its page began), and the release
// of every key it has not seen go down. Where the display does not mark its
// auto-repeats (x11_key_repeat_marks.h), such a press counts as a first one.
// A key pressed and let go in the view, and its repeats, pass as before.
//
// An event the view has judged already passes untouched: the web view hands
// the ones its page did not use back to the window, and an input method puts
// the ones it took back in the queue, both with their old time stamp, as
// input methods also give the keys they make themselves. Events of the time
// stamp 0 (GDK_CURRENT_TIME) come from no key of the display; they pass too.
//
// Pure logic: the window feeds it the key events that reach its web view,
// before any other gate sees them, and drops what it says to drop.

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace tonwick {

// How the display marked a key press.
enum class RepeatMark { first_press, auto_repeat, unmarked };

class StrayKeyGate {
 public:
  enum class Verdict { pass, drop };

  // A key press reaching the web view: `key` is its hardware key code and
  // `time` its time stamp in ms.
  Verdict press(std::uint32_t key, std::uint32_t time, RepeatMark mark);
  Verdict release(std::uint32_t key, std::uint32_t time);
  // The view lost the keyboard focus, or its page was left: it has seen no key go down.
  void reset() { down_.clear(); }

 private:
  enum class Kind { press, release };
  // Answers whether the event was judged before; notes it when it was not.
  bool judged_before(std::uint32_t key, Kind kind, std::uint32_t time);

  std::set<std::uint32_t> down_;  // keys whose first press the view has seen, not let go since
  std::optional<std::uint32_t> newest_time_;
  std::vector<std::pair<std::uint32_t, Kind>> judged_at_newest_;
};

}  // namespace tonwick
