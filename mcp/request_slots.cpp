/*
 * Counts free places under a mutex. release() clears its pointer, so the destructor's later call
 * gives nothing back twice.
 */
#include "mcp/request_slots.h"

namespace tonwick::mcp {

void RequestSlot::release() {
  if (slots_ == nullptr) return;
  slots_->give_back();
  slots_ = nullptr;
}

std::shared_ptr<RequestSlot> RequestSlots::take() {
  std::lock_guard lock(mutex_);
  if (free_ == 0) return nullptr;
  --free_;
  return std::make_shared<RequestSlot>(*this);
}

void RequestSlots::give_back() {
  std::lock_guard lock(mutex_);
  ++free_;
}

}  // namespace tonwick::mcp
