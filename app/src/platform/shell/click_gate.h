#pragma once

// Which pointer events a window holds back from its page, and until when.
//
// WebKit hands a web view's key events to the page one at a time, each once
// the page has taken the one before, but hands a click on at once. While the
// page takes longer per key than the user takes to type (a loaded machine, a
// page busy with a reply), typed keys wait, and a click right after them
// overtakes them: Save clicked at once saved the text without its last
// characters. So a window holds a button press back until the key releases
// that reached its web view before it have reached the page; pointer events
// that come while one is held wait behind it, in their order. The page
// reports each key release it takes (click_gate_report_script). A release is
// the end of a key: once it has reached the page, so has everything typed
// before it, also the keys that an input method took without passing a
// keydown on.
//
// A held event never waits for good. A page that has reported no key release
// for kStallLimit gets the held events anyway (a release the view did not
// pass on to the page, as an input method may keep one); a view that lost the
// keyboard focus, a page that was left and a web process that ended let them
// go at once. The page's silence is only judged while the window could hear
// it: a check that comes kLateCheck or more past its time means that the
// program itself did not run meanwhile (a loaded machine, a stopped process),
// with the page's reports waiting for it; the page then has the stall limit
// again from that check on, once until it reports.
//
// Pure logic: the window feeds it the key releases and pointer events that
// reach its web view, the page's reports and the time, holds what it says to
// hold and passes on, oldest first, as many held events as it answers.

#include "util/clock.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

// The name of the script message handler that receives the page's reports.
inline constexpr std::string_view kKeyUpHandlerName = "tonwickKeyUp";

// The page's side, run at document start before the page's own scripts: it
// reports each key release as the page receives it.
std::string click_gate_report_script();

class ClickGate {
 public:
  using TimePoint = MonotonicClock::TimePoint;
  enum class Verdict { pass, hold };
  enum class Pointer { button_press, other };

  static constexpr std::chrono::milliseconds kStallLimit{1000};
  static constexpr std::chrono::milliseconds kLateCheck{250};

  // A key release reaching the web view: `key` is its hardware key code and
  // `time` its time stamp in ms. One seen already (by both) is one the web view
  // hands back unused, or an input method passes on again; it counts once.
  void key_released(std::uint32_t key, std::uint32_t time);
  // The page has taken a key release; answers how many held events go on now.
  std::size_t release_taken(TimePoint now);
  // A pointer event reaching the web view.
  Verdict pointer(Pointer kind, TimePoint now);
  // Answers how many held events go on because the page has reported no key
  // release for kStallLimit (then all of them).
  std::size_t stalled(TimePoint now);
  // When stalled() lets the held events go unless the page reports before; none while nothing is held.
  std::optional<TimePoint> stall_deadline() const;
  // The view lost the keyboard focus, or its page was left: answers how many
  // held events go on now (all of them); the counts start again.
  std::size_t reset();

 private:
  bool seen_before(std::uint32_t key, std::uint32_t time) const;
  void progressed(TimePoint now);
  std::size_t let_go(std::size_t count);

  std::uint64_t released_ = 0;  // key releases passed on to the page
  std::uint64_t taken_ = 0;     // of them, those the page has reported
  // For each held event, the count of releases the page must have taken before it goes on.
  std::deque<std::uint64_t> held_;
  TimePoint last_progress_{};  // the newest report, or the hold that began after it
  bool late_check_excused_ = false;  // a late check gave the page more time since last_progress_
  std::optional<std::uint32_t> newest_time_;
  std::vector<std::uint32_t> keys_at_newest_;  // the keys released at newest_time_
};

}  // namespace tonwick
