/*
 * Keeps admitted calls in one map under a mutex, from admit through begin_answer to the ticket's
 * destruction. Ticket and map entry share one CancelFlag, whose address shows whether the entry
 * under a key is still that ticket's own. The worker count is kept apart from the map, because an
 * entry can go before its worker ends.
 */
#include "mcp/in_flight_tool_calls.h"

namespace tonwick::mcp {

ToolCallTicket::~ToolCallTicket() { calls_.finish(key_, *flag_); }

bool ToolCallTicket::begin_answer() { return calls_.begin_answer(key_, *flag_); }

std::shared_ptr<ToolCallTicket> InFlightToolCalls::admit(const std::string& key,
                                                         const std::function<void()>& refuse) {
  std::lock_guard lock(mutex_);
  const auto held = calls_.find(key);
  const bool taken = held != calls_.end() && !held->second.answering;
  if (taken || calls_holding_keys() >= kMaxCalls || running_ >= kMaxWorkers) {
    refuse();
    return nullptr;
  }
  auto flag = std::make_shared<CancelFlag>();
  calls_.insert_or_assign(key, Call{.flag = flag});
  ++running_;
  return std::make_shared<ToolCallTicket>(*this, key, std::move(flag));
}

void InFlightToolCalls::cancel(const std::string& key) {
  std::lock_guard lock(mutex_);
  const auto held = calls_.find(key);
  if (held == calls_.end()) return;
  held->second.flag->set();
  calls_.erase(held);
}

void InFlightToolCalls::cancel_all() {
  std::lock_guard lock(mutex_);
  for (auto& [key, call] : calls_) call.flag->set();
}

bool InFlightToolCalls::begin_answer(const std::string& key, const CancelFlag& flag) {
  std::lock_guard lock(mutex_);
  const auto held = calls_.find(key);
  // After a cancel and a new admit of the same key, the entry holds another flag, so the older
  // ticket gets false.
  if (held == calls_.end() || held->second.flag.get() != &flag) return false;
  held->second.answering = true;
  return !flag.is_set();
}

std::size_t InFlightToolCalls::calls_holding_keys() const {
  std::size_t count = 0;
  for (const auto& [key, call] : calls_) count += call.answering ? 0 : 1;
  return count;
}

void InFlightToolCalls::finish(const std::string& key, const CancelFlag& flag) {
  std::lock_guard lock(mutex_);
  // Lowered even when the entry is gone, since cancel erases it without touching running_.
  --running_;
  const auto held = calls_.find(key);
  if (held != calls_.end() && held->second.flag.get() == &flag) calls_.erase(held);
}

}  // namespace tonwick::mcp
