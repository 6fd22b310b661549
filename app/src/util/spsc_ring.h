#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <type_traits>

namespace tonwick {

// A bounded queue between exactly one producer thread and one consumer
// thread. Neither side blocks, locks or allocates after construction, so the
// producer may be a real-time audio callback. Values are written and read in
// runs; a run that crosses the end of the storage is handed over in two parts.
template <typename T>
  requires std::is_trivially_copyable_v<T>
class SpscRing {
 public:
  explicit SpscRing(std::size_t capacity) : slots_(std::make_unique<T[]>(capacity)), capacity_(capacity) {}

  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  std::size_t capacity() const { return capacity_; }

  // Producer: how many values fit now.
  std::size_t free_space() const {
    return capacity_ -
           static_cast<std::size_t>(written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
  }

  // Producer: `fill` writes each part (a std::span<T>) of the next `count`
  // slots, count <= free_space(); the values are published once it returns.
  template <typename Fill>
  void write(std::size_t count, Fill&& fill) {
    const std::uint64_t at = written_.load(std::memory_order_relaxed);
    for_parts(at, count, [&](T* first, std::size_t length) { fill(std::span<T>(first, length)); });
    written_.store(at + count, std::memory_order_release);
  }

  // Consumer: how many values wait to be read.
  std::size_t available() const {
    return static_cast<std::size_t>(written_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed));
  }

  // Consumer: `take` reads each part (a std::span<const T>) of the oldest
  // `count` values, count <= available(); their slots are freed once it returns.
  template <typename Take>
  void read(std::size_t count, Take&& take) {
    const std::uint64_t at = read_.load(std::memory_order_relaxed);
    for_parts(at, count, [&](T* first, std::size_t length) { take(std::span<const T>(first, length)); });
    read_.store(at + count, std::memory_order_release);
  }

 private:
  template <typename Part>
  void for_parts(std::uint64_t at, std::size_t count, Part&& part) {
    const std::size_t start = static_cast<std::size_t>(at % capacity_);
    const std::size_t first = count < capacity_ - start ? count : capacity_ - start;
    if (first > 0) part(slots_.get() + start, first);
    if (count > first) part(slots_.get(), count - first);
  }

  std::unique_ptr<T[]> slots_;
  std::size_t capacity_;
  // Counts of values ever written and read; apart, so that the two threads do not share a cache line.
  alignas(64) std::atomic<std::uint64_t> written_{0};
  alignas(64) std::atomic<std::uint64_t> read_{0};
};

}  // namespace tonwick
