/*
 * Holds pointer events back by counting key releases. key_released raises released_, release_taken
 * raises taken_, and held_ stores for each waiting event the value taken_ must reach. With two
 * releases outstanding (released_ 2, taken_ 0), a press and the button release after it are stored
 * as 2, 2; the first report frees none, the second frees both.
 */
#include "platform/shell/click_gate.h"

#include "platform/shell/key_event_report.h"

#include <algorithm>

namespace tonwick {

std::string click_gate_report_script() { return key_event_report_script(kKeyUpHandlerName, "keyup"); }

void ClickGate::key_released(std::uint32_t key, std::uint32_t time) {
  if (seen_before(key, time)) return;
  if (newest_time_ != time) keys_at_newest_.clear();
  newest_time_ = time;
  keys_at_newest_.push_back(key);
  ++released_;
}

std::size_t ClickGate::release_taken(TimePoint now) {
  // A report of a release passed on before a reset counts for none after it.
  taken_ = std::min(taken_ + 1, released_);
  progressed(now);
  // The values in held_ never decrease from front to back, so the events that may go form its
  // front part.
  const auto waiting = std::find_if(held_.begin(), held_.end(), [&](std::uint64_t due) { return due > taken_; });
  return let_go(static_cast<std::size_t>(waiting - held_.begin()));
}

ClickGate::Verdict ClickGate::pointer(Pointer kind, TimePoint now) {
  if (held_.empty()) {
    if (kind != Pointer::button_press || taken_ == released_) return Verdict::pass;
    // Starts the stall clock at this hold; an old last_progress_ could otherwise make it look
    // stalled at once.
    progressed(now);
  }
  // A press waits for the releases before it; anything else only for the held event before it.
  held_.push_back(kind == Pointer::button_press ? released_ : held_.back());
  return Verdict::hold;
}

std::size_t ClickGate::stalled(TimePoint now) {
  const auto deadline = stall_deadline();
  if (!deadline || now < *deadline) return 0;
  // With the last progress at 0 ms the deadline is 1000: a check at 1100 frees everything, a first
  // one at 1300 moves the deadline to 2300.
  if (now - *deadline >= kLateCheck && !late_check_excused_) {
    last_progress_ = now;
    late_check_excused_ = true;
    return 0;
  }
  // Writes off the unreported releases, so the next press does not wait for them.
  taken_ = released_;
  return let_go(held_.size());
}

std::optional<ClickGate::TimePoint> ClickGate::stall_deadline() const {
  if (held_.empty()) return std::nullopt;
  return last_progress_ + kStallLimit;
}

void ClickGate::progressed(TimePoint now) {
  last_progress_ = now;
  late_check_excused_ = false;
}

std::size_t ClickGate::reset() {
  // newest_time_ and its keys stay, so a release handed back after the reset is still recognised.
  released_ = 0;
  taken_ = 0;
  return let_go(held_.size());
}

bool ClickGate::seen_before(std::uint32_t key, std::uint32_t time) const {
  if (!newest_time_) return false;
  // Time stamps wrap around after 49 days: compared by their difference.
  const auto after_newest = static_cast<std::int32_t>(time - *newest_time_);
  return after_newest < 0 ||
         (after_newest == 0 && std::find(keys_at_newest_.begin(), keys_at_newest_.end(), key) != keys_at_newest_.end());
}

std::size_t ClickGate::let_go(std::size_t count) {
  held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(count));
  return count;
}

}  // namespace tonwick
