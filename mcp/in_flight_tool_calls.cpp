#include "mcp/in_flight_tool_calls.h"

namespace tonwick::mcp {

std::shared_ptr<CancelFlag> InFlightToolCalls::admit(const std::string& key, const std::function<void()>& refuse) {
  std::lock_guard lock(mutex_);
  if (calls_.size() >= kMaxCalls || calls_.contains(key)) {
    refuse();
    return nullptr;
  }
  auto flag = std::make_shared<CancelFlag>();
  calls_.emplace(key, flag);
  return flag;
}

void InFlightToolCalls::cancel(const std::string& key) {
  std::lock_guard lock(mutex_);
  if (const auto it = calls_.find(key); it != calls_.end()) it->second->set();
}

void InFlightToolCalls::cancel_all() {
  std::lock_guard lock(mutex_);
  for (auto& [key, flag] : calls_) flag->set();
}

void InFlightToolCalls::remove(const std::string& key) {
  std::lock_guard lock(mutex_);
  calls_.erase(key);
}

}  // namespace tonwick::mcp
