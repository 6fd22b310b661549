#include "transport/answer_memory.h"

#include "util/json_reader.h"

#include <algorithm>
#include <utility>

namespace tonwick {

std::size_t answer_memory_cost(std::size_t text_bytes, const JsonTextBounds& bounds) {
  // The message to the client: the value's compact text, and the message that
  // holds it twice (escaped in "content", as it is in "structuredContent").
  constexpr std::size_t kMessageTexts = 4;
  return text_bytes + bounds.parse_memory + kMessageTexts * bounds.compact_bytes;
}

std::size_t answer_memory_cost(std::string_view text) {
  return answer_memory_cost(text.size(), json_text_bounds(text));
}

AnswerMemory::Lease::Lease(Lease&& other) noexcept
    : memory_(std::exchange(other.memory_, nullptr)), bytes_(other.bytes_) {}

AnswerMemory::Lease::~Lease() {
  if (memory_ != nullptr) memory_->give_back(bytes_);
}

std::optional<AnswerMemory::Lease> AnswerMemory::take(std::size_t bytes, std::stop_token stop) {
  if (bytes > capacity_) return std::nullopt;
  std::unique_lock lock(mutex_);
  const std::uint64_t ticket = next_ticket_++;
  queue_.push_back(ticket);
  const bool served =
      changed_.wait(lock, stop, [&] { return queue_.front() == ticket && bytes <= capacity_ - taken_; });
  queue_.erase(std::ranges::find(queue_, ticket));
  if (served) taken_ += bytes;
  lock.unlock();
  // The next in turn may fit as well, or has this caller's place now.
  changed_.notify_all();
  if (!served) return std::nullopt;
  return Lease(*this, bytes);
}

std::size_t AnswerMemory::waiting() {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void AnswerMemory::give_back(std::size_t bytes) {
  {
    std::lock_guard lock(mutex_);
    taken_ -= bytes;
  }
  changed_.notify_all();
}

AnswerMemory& process_answer_memory() {
  static AnswerMemory memory(kAnswerMemoryBytes);
  return memory;
}

}  // namespace tonwick
