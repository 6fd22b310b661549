#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace tonwick {

// The error texts a stream's error handler posts for the thread that owns the
// stream; the owner takes them one at a time, oldest first. The device layer
// calls an error handler at most once per stream, so the lock is never contended for long.
class StreamErrors {
 public:
  void post(std::string text) {
    std::lock_guard lock(mutex_);
    if (!first_) first_ = std::move(text);
  }

  std::optional<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(first_, std::nullopt);
  }

 private:
  std::mutex mutex_;
  std::optional<std::string> first_;
};

}  // namespace tonwick
