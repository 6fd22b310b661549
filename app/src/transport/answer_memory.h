#pragma once

// The memory that twk-mcp's exchanges may spend at once on reading answer files:
// every exchange takes the size of its answer from the share before it reads the
// file and gives it back once the answer is parsed, and an answer that does not
// fit in what is free waits for its turn. The share counts bytes of text; their
// parsed values take up to about 30 times as much (a long array of empty
// objects), so answers being read take a bounded amount of memory however many
// exchanges run and whatever lies in their files.

#include <cstddef>
#include <mutex>
#include <optional>

namespace tonwick {

// Bytes of answer text that all exchanges of the process read and parse at once.
inline constexpr std::size_t kAnswerMemoryBytes = 8 * 1024 * 1024;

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
  // `bytes` of the share when that many are free now; nothing otherwise.
  std::optional<Lease> try_take(std::size_t bytes);

 private:
  void give_back(std::size_t bytes);

  const std::size_t capacity_;
  std::mutex mutex_;
  std::size_t taken_ = 0;  // guarded by mutex_
};

// The share of the whole process; lives for the whole program.
AnswerMemory& process_answer_memory();

}  // namespace tonwick
