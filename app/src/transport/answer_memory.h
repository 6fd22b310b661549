#pragma once

// The memory that twk-mcp's exchanges may spend at once on the answers they take
// from answer files. Before an exchange parses an answer it takes from the share
// what the answer will cost (answer_memory_cost): its text, its parsed value at
// the parser's peak, and the texts of the message that carries it to the client.
// A request that serves the answer keeps that part (AnswerHold) until its message
// is written. An answer that does not fit in what is free waits for its turn, so
// the answers being handled take a bounded amount of memory however many
// exchanges run and whatever lies in their files.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string_view>

namespace tonwick {

struct JsonTextBounds;

// The memory that all exchanges of the process spend on answers at once.
inline constexpr std::size_t kAnswerMemoryBytes = 32 * 1024 * 1024;

// What an answer text of `text_bytes` bytes with these bounds takes in memory
// while twk-mcp handles it (an upper bound).
std::size_t answer_memory_cost(std::size_t text_bytes, const JsonTextBounds& bounds);
// The same for the answer text `text`.
std::size_t answer_memory_cost(std::string_view text);

class AnswerMemory {
 public:
  // Bytes taken from the share until it ends.
  class Lease {
   public:
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&&) = delete;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

   private:
    friend class AnswerMemory;
    Lease(AnswerMemory& memory, std::size_t bytes) : memory_(&memory), bytes_(bytes) {}
    AnswerMemory* memory_;
    std::size_t bytes_;
  };

  explicit AnswerMemory(std::size_t capacity) : capacity_(capacity) {}
  AnswerMemory(const AnswerMemory&) = delete;
  AnswerMemory& operator=(const AnswerMemory&) = delete;

  std::size_t capacity() const { return capacity_; }
  // `bytes` of the share, once every caller that asked before has had its turn
  // and that many are free: callers are served in the order they ask, each
  // taking all it needs at once, so that none waits for ever while others come
  // and go. Nothing when `bytes` exceed the capacity, or when `stop` is requested
  // before the caller's turn has come with room for it; its place then goes to
  // the next one at once.
  std::optional<Lease> take(std::size_t bytes, std::stop_token stop);
  // How many callers wait for their turn now.
  std::size_t waiting();

 private:
  void give_back(std::size_t bytes);

  const std::size_t capacity_;
  std::mutex mutex_;
  std::condition_variable_any changed_;
  std::size_t taken_ = 0;                 // guarded by mutex_
  std::deque<std::uint64_t> queue_;       // the tickets of the callers that wait, in turn; guarded by mutex_
  std::uint64_t next_ticket_ = 0;         // guarded by mutex_
};

// The share of the whole process; lives for the whole program.
AnswerMemory& process_answer_memory();

// What one request keeps of the share for the answer it got from the
// application, until it has answered its client. A request that makes several
// exchanges keeps the last one's: an exchange that begins gives back what the
// one before it kept, whose answer the request no longer holds.
class AnswerHold {
 public:
  void keep(AnswerMemory::Lease lease) {
    lease_.reset();
    lease_.emplace(std::move(lease));
  }
  void release() { lease_.reset(); }

 private:
  std::optional<AnswerMemory::Lease> lease_;
};

}  // namespace tonwick
