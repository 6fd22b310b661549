#include "platform/shell/key_repeat_gate.h"

#include "platform/shell/key_event_report.h"

namespace tonwick {

std::string key_repeat_report_script() {
  return key_event_report_script(kKeyRepeatHandlerName, "keydown", "event.repeat");
}

KeyRepeatGate::Verdict KeyRepeatGate::press(std::uint32_t key, std::uint32_t time) {
  if (seen_before(time)) return Verdict::pass;
  newest_time_ = time;
  if (held_.insert(key).second) return Verdict::pass;
  if (repeat_owed_) return Verdict::drop;
  repeat_owed_ = true;
  return Verdict::pass;
}

void KeyRepeatGate::release(std::uint32_t key, std::uint32_t time) {
  if (!seen_before(time)) newest_time_ = time;
  held_.erase(key);
  // A report that never comes (a page that was busy leaving) holds back no later key.
  repeat_owed_ = false;
}

void KeyRepeatGate::reset() {
  held_.clear();
  repeat_owed_ = false;
}

bool KeyRepeatGate::seen_before(std::uint32_t time) const {
  // Time stamps wrap around after 49 days: compared by their difference.
  return newest_time_ && static_cast<std::int32_t>(time - *newest_time_) <= 0;
}

}  // namespace tonwick
