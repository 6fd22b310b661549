#include "transport/answer_memory.h"

#include <utility>

namespace tonwick {

AnswerMemory::Lease::Lease(Lease&& other) noexcept
    : memory_(std::exchange(other.memory_, nullptr)), bytes_(other.bytes_) {}

AnswerMemory::Lease::~Lease() {
  if (memory_ != nullptr) memory_->give_back(bytes_);
}

std::optional<AnswerMemory::Lease> AnswerMemory::try_take(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (bytes > capacity_ - taken_) return std::nullopt;
  taken_ += bytes;
  return Lease(*this, bytes);
}

void AnswerMemory::give_back(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  taken_ -= bytes;
}

AnswerMemory& process_answer_memory() {
  static AnswerMemory memory(kAnswerMemoryBytes);
  return memory;
}

}  // namespace tonwick
