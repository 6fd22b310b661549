#pragma once

#include <atomic>
#include <exception>
#include <expected>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace tonwick {

inline constexpr std::string_view kPoisonedLockError = "poisoned lock: another task failed inside";

// A value behind a mutex that remembers a holder that failed. When a guard is
// destroyed while an exception unwinds past it (a job that threw, an allocation
// that failed half-way through a change), the value may be half-changed: the
// lock is poisoned for good and every later lock() answers kPoisonedLockError,
// so no one builds on that state.
template <typename T>
class PoisonableMutex {
 public:
  // Access to the value while the lock is held.
  class Guard {
   public:
    Guard(Guard&& other) noexcept
        : owner_(std::exchange(other.owner_, nullptr)),
          lock_(std::move(other.lock_)),
          exceptions_at_lock_(other.exceptions_at_lock_) {}
    Guard& operator=(Guard&&) = delete;
    ~Guard() {
      if (owner_ && std::uncaught_exceptions() > exceptions_at_lock_) owner_->poisoned_.store(true);
    }

    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }

   private:
    friend class PoisonableMutex;
    Guard(PoisonableMutex& owner, std::unique_lock<std::mutex> lock)
        : owner_(&owner), lock_(std::move(lock)), exceptions_at_lock_(std::uncaught_exceptions()) {}

    PoisonableMutex* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_lock_;
  };

  template <typename... Args>
  explicit PoisonableMutex(Args&&... args) : value_(std::forward<Args>(args)...) {}

  PoisonableMutex(const PoisonableMutex&) = delete;
  PoisonableMutex& operator=(const PoisonableMutex&) = delete;

  // Waits for the lock; kPoisonedLockError (with the lock released again) once poisoned.
  std::expected<Guard, std::string> lock() {
    std::unique_lock lock(mutex_);
    if (poisoned_.load()) return std::unexpected(std::string(kPoisonedLockError));
    return Guard(*this, std::move(lock));
  }

  bool poisoned() const { return poisoned_.load(); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_;
};

}  // namespace tonwick
