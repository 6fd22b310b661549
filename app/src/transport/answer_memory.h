#pragma once

// The memory that twk-mcp's exchanges may spend at once on the answers they take
// from answer files. Before an exchange parses an answer it takes from the share
// what the answer will cost (answer_memory_cost): its text, its parsed value at
// the parser's peak, and the texts of the message that carries it to the client.
// A request that serves the answer keeps that part (AnswerHold) until its message
// is written. An answer that does not fit in what is free waits for its turn, so
// the answers being handled take a bounded amount of memory however many
// exchanges run and whatever lies in their files.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string_view>

namespace tonwick {

// The memory that all exchanges of the process spend on answers at once.
inline constexpr std::size_t kAnswerMemoryBytes = 32 * 1024 * 1024;

// What the answer text `text` takes in memory while twk-mcp handles it (an upper bound).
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

    // Takes more, up to `bytes` in all, when that many are free now; false otherwise.
    bool try_grow(std::size_t bytes);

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
  // `bytes` of the share when that many are free now; nothing otherwise.
  std::optional<Lease> try_take(std::size_t bytes);

 private:
  bool try_add(std::size_t bytes);
  void give_back(std::size_t bytes);

  const std::size_t capacity_;
  std::mutex mutex_;
  std::size_t taken_ = 0;  // guarded by mutex_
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
