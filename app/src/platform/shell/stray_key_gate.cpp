/*
 * Keeps the set of keys seen going down and drops marked repeats and releases of keys outside it;
 * both paths first ask judged_before, which lets old events pass without touching the set.
 */
#include "platform/shell/stray_key_gate.h"

#include <algorithm>

namespace tonwick {

StrayKeyGate::Verdict StrayKeyGate::press(std::uint32_t key, std::uint32_t time, RepeatMark mark) {
  if (judged_before(key, Kind::press, time)) return Verdict::pass;
  if (mark == RepeatMark::auto_repeat && !down_.contains(key)) return Verdict::drop;
  down_.insert(key);
  return Verdict::pass;
}

StrayKeyGate::Verdict StrayKeyGate::release(std::uint32_t key, std::uint32_t time) {
  if (judged_before(key, Kind::release, time)) return Verdict::pass;
  return down_.erase(key) != 0 ? Verdict::pass : Verdict::drop;
}

bool StrayKeyGate::judged_before(std::uint32_t key, Kind kind, std::uint32_t time) {
  if (time == 0) return true;
  const std::pair event{key, kind};
  if (newest_time_) {
    // Time stamps wrap around after 49 days: compared by their difference.
    const auto after_newest = static_cast<std::int32_t>(time - *newest_time_);
    // With the newest at 0xfffffff0, a time of 0x10 differs by 32 and is newer, despite the
    // smaller number.
    if (after_newest < 0) return true;
    if (after_newest == 0) {
      // Different events can share a millisecond, so at an equal time only the same key and kind
      // count as judged.
      if (std::find(judged_at_newest_.begin(), judged_at_newest_.end(), event) != judged_at_newest_.end()) return true;
      judged_at_newest_.push_back(event);
      return false;
    }
  }
  newest_time_ = time;
  judged_at_newest_.assign({event});
  return false;
}

}  // namespace tonwick
