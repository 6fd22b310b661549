#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <expected>
#include <memory>
#include <mutex>
#include <utility>

#include "util/one_shot.h"

namespace tonwick {

// An unbounded queue of messages from one owner to one worker thread. When
// the sender is destroyed the receiver sees the channel closed once the queue
// is empty; when the receiver is destroyed, sending fails and the messages
// still queued are destroyed with it (closing any reply channels they carry).
template <typename T>
class Channel {
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<T> queue;
    bool sender_gone = false;
    bool receiver_gone = false;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&&) = delete;
    ~Sender() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->sender_gone = true;
      state_->changed.notify_all();
    }

    // False when the receiver is gone; the message is then dropped.
    bool send(T message) {
      std::lock_guard lock(state_->mutex);
      if (state_->receiver_gone) return false;
      state_->queue.push_back(std::move(message));
      state_->changed.notify_all();
      return true;
    }

   private:
    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&&) = delete;
    ~Receiver() {
      if (!state_) return;
      std::deque<T> dropped;
      std::lock_guard lock(state_->mutex);
      state_->receiver_gone = true;
      dropped.swap(state_->queue);
    }

    // The oldest message, waiting at most `timeout`.
    std::expected<T, ReceiveError> receive_for(std::chrono::nanoseconds timeout) {
      std::unique_lock lock(state_->mutex);
      state_->changed.wait_for(lock, timeout, [&] { return !state_->queue.empty() || state_->sender_gone; });
      if (state_->queue.empty()) return std::unexpected(state_->sender_gone ? ReceiveError::closed : ReceiveError::timed_out);
      T message = std::move(state_->queue.front());
      state_->queue.pop_front();
      return message;
    }

   private:
    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> make() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }
};

}  // namespace tonwick
