#include "transport/answer_memory.h"

#include "util/json_reader.h"

#include <utility>

namespace tonwick {

std::size_t answer_memory_cost(std::string_view text) {
  const JsonTextBounds bounds = json_text_bounds(text);
  // The message to the client: the value's compact text, and the message that
  // holds it twice (escaped in "content", as it is in "structuredContent").
  constexpr std::size_t kMessageTexts = 4;
  return text.size() + bounds.parse_memory + kMessageTexts * bounds.compact_bytes;
}

AnswerMemory::Lease::Lease(Lease&& other) noexcept
    : memory_(std::exchange(other.memory_, nullptr)), bytes_(other.bytes_) {}

AnswerMemory::Lease::~Lease() {
  if (memory_ != nullptr) memory_->give_back(bytes_);
}

bool AnswerMemory::Lease::try_grow(std::size_t bytes) {
  if (memory_ == nullptr || bytes <= bytes_) return true;
  if (!memory_->try_add(bytes - bytes_)) return false;
  bytes_ = bytes;
  return true;
}

std::optional<AnswerMemory::Lease> AnswerMemory::try_take(std::size_t bytes) {
  if (!try_add(bytes)) return std::nullopt;
  return Lease(*this, bytes);
}

bool AnswerMemory::try_add(std::size_t bytes) {
  std::lock_guard lock(mutex_);
  if (bytes > capacity_ - taken_) return false;
  taken_ += bytes;
  return true;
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
