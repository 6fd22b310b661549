#pragma once

// Which auto-repeated key presses a window passes on to its page.
//
// WebKit hands a web view's key events to the page one at a time, each once
// the page has taken the one before. A key held while the page is slow (busy
// with a long reply, or starved on a loaded machine) makes the display repeat
// it about 25 times a second, faster than the page takes them, and the key's
// release then waits behind every repeat still queued: a record key let go
// after ten seconds reached the page up to a minute later. So a window passes
// a repeat on only when the page has taken the repeat passed before it; the
// repeats in between are dropped, as a page that cannot keep up has no use for
// them. First presses and releases always pass.
//
// Pure logic: the window feeds it the key events that reach its web view and
// the page's reports (key_repeat_report_script), and drops what it says to drop.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace tonwick {

// The name of the script message handler that receives the page's reports.
inline constexpr std::string_view kKeyRepeatHandlerName = "tonwickKeyRepeat";

// The page's side, run at document start before the page's own scripts: it
// reports each auto-repeated key press as the page receives it.
std::string key_repeat_report_script();

class KeyRepeatGate {
 public:
  enum class Verdict { pass, drop };

  // A key press reaching the web view: `key` is its hardware key code and
  // `time` its time stamp in ms. A press with a time stamp no later than one
  // seen before is one the web view hands back unused; it passes untouched.
  Verdict press(std::uint32_t key, std::uint32_t time);
  void release(std::uint32_t key, std::uint32_t time);
  // The page has taken an auto-repeated press.
  void repeat_taken() { repeat_owed_ = false; }
  // The view lost the keyboard focus, or its page was left: no key is held.
  void reset();

 private:
  bool seen_before(std::uint32_t time) const;

  std::set<std::uint32_t> held_;
  std::optional<std::uint32_t> newest_time_;
  bool repeat_owed_ = false;  // a repeat was passed on and the page has not taken it yet
};

}  // namespace tonwick
