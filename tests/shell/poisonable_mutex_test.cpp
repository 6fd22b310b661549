/*
 * Checks when a mutex that guards a value becomes poisoned and what later callers then get.
 * Locking yields either a guard or an error text, so the tests look at the result before they
 * reach the value. Poisoning is decided when the guard is released: an exception that leaves the
 * guard's scope poisons the lock, while one handled inside it, or one already in flight before it
 * was taken, does not.
 */
#include "shell/poisonable_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace tonwick {
namespace {

// Changes the value half-way, then fails, as a job that throws inside the lock.
void fail_inside(PoisonableMutex<int>& mutex) {
  auto value = mutex.lock();
  // The result wraps a guard, so reaching the int takes two dereferences: one for the expected,
  // one for the guard.
  ASSERT_TRUE(value.has_value());
  **value = 1;
  throw std::runtime_error("failed half-way");
}

TEST(PoisonableMutex, NormalUnlockLeavesTheLockHealthy) {
  PoisonableMutex<int> mutex(41);
  {
    // The guard has to go before the second lock below. The value proves that the change survived
    // the unlock: 41 + 1 = 42.
    auto value = mutex.lock();
    ASSERT_TRUE(value.has_value());
    **value += 1;
  }
  EXPECT_FALSE(mutex.poisoned());
  auto value = mutex.lock();
  ASSERT_TRUE(value.has_value());
  EXPECT_EQ(**value, 42);
}

TEST(PoisonableMutex, AHolderThatThrowsPoisonsTheLockForGood) {
  PoisonableMutex<int> mutex(0);
  EXPECT_THROW(fail_inside(mutex), std::runtime_error);
  EXPECT_TRUE(mutex.poisoned());
  // Repeated attempts show that reporting the poison does not clear it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    auto value = mutex.lock();
    ASSERT_FALSE(value.has_value());
    EXPECT_EQ(value.error(), "poisoned lock: another task failed inside");
  }
}

TEST(PoisonableMutex, AnExceptionCaughtInsideTheHolderDoesNotPoison) {
  PoisonableMutex<int> mutex(0);
  {
    auto value = mutex.lock();
    ASSERT_TRUE(value.has_value());
    // The handler ends inside the guard's life, so no exception is in flight when the guard is
    // released.
    try {
      throw std::runtime_error("handled");
    } catch (const std::runtime_error&) {
    }
  }
  EXPECT_FALSE(mutex.poisoned());
}

// A guard taken while another exception already unwinds (in a destructor) and
// released normally there does not count that older exception as its own.
TEST(PoisonableMutex, AGuardTakenDuringUnwindingPoisonsOnlyForItsOwnFailure) {
  PoisonableMutex<int> mutex(0);
  struct LocksOnDestruction {
    PoisonableMutex<int>& mutex;
    ~LocksOnDestruction() {
      // One exception is already in flight both when this guard is taken and when it is released.
      // Asking merely whether an exception is active would poison the lock here; what counts is
      // whether a new one arose in between.
      auto value = mutex.lock();
      if (value) **value = 7;
    }
  };
  try {
    LocksOnDestruction locker{mutex};
    throw std::runtime_error("unrelated");
  } catch (const std::runtime_error&) {
  }
  EXPECT_FALSE(mutex.poisoned());
}

TEST(PoisonableMutex, SerialisesThreadsAndReportsPoisonToAllOfThem) {
  PoisonableMutex<long> mutex(0);
  constexpr int kThreads = 8;
  constexpr int kIncrements = 1000;
  {
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&mutex] {
        for (int i = 0; i < kIncrements; ++i) {
          auto value = mutex.lock();
          if (value) **value += 1;
        }
      });
    }
  }
  {
    auto value = mutex.lock();
    ASSERT_TRUE(value.has_value());
    // The inner scope has joined the threads, so the total is complete: 8 * 1000 = 8000. A lost
    // update would make it smaller.
    EXPECT_EQ(**value, kThreads * kIncrements);
  }

  std::jthread failing([&mutex] {
    try {
      // The guard lives inside the try block, so the exception passes through its release and
      // poisons the lock. Catching it within the thread function keeps std::terminate from being
      // called.
      auto value = mutex.lock();
      throw std::runtime_error("worker failed");
    } catch (const std::runtime_error&) {
    }
  });
  failing.join();
  std::vector<std::jthread> readers;
  std::atomic<int> refused = 0;
  for (int t = 0; t < kThreads; ++t) {
    readers.emplace_back([&] {
      if (!mutex.lock()) ++refused;
    });
  }
  readers.clear();
  // Each reader must be refused, not just the first one to see the poison.
  EXPECT_EQ(refused.load(), kThreads);
}

}  // namespace
}  // namespace tonwick
