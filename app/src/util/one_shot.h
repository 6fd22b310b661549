#pragma once

#include <chrono>
#include <condition_variable>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

namespace tonwick {

// Why a one-shot receiver got nothing.
enum class ReceiveError { timed_out, closed };

// "timed out waiting on channel" or "channel is empty and sending half is closed".
constexpr std::string_view receive_error_text(ReceiveError error) {
  return error == ReceiveError::timed_out ? "timed out waiting on channel"
                                          : "channel is empty and sending half is closed";
}

// Carries one value from one thread to another, such as a worker thread's
// start report. A sender that is destroyed without sending closes the channel,
// so a receiver never waits for a thread that has already ended.
template <typename T>
class OneShot {
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::optional<T> value;
    bool closed = false;
  };

 public:
  class Sender {
   public:
    explicit Sender(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      close();
      state_ = std::move(other.state_);
      return *this;
    }
    ~Sender() { close(); }

    // Only the first value counts.
    void send(T value) {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      if (!state_->value) state_->value = std::move(value);
      state_->changed.notify_all();
    }

   private:
    void close() {
      if (!state_) return;
      std::lock_guard lock(state_->mutex);
      state_->closed = true;
      state_->changed.notify_all();
    }

    std::shared_ptr<State> state_;
  };

  class Receiver {
   public:
    explicit Receiver(std::shared_ptr<State> state) : state_(std::move(state)) {}

    // The value once it has been sent, waiting at most `timeout`.
    std::expected<T, ReceiveError> wait_for(std::chrono::nanoseconds timeout) {
      std::unique_lock lock(state_->mutex);
      state_->changed.wait_for(lock, timeout, [&] { return state_->value.has_value() || state_->closed; });
      if (state_->value) return std::move(*state_->value);
      return std::unexpected(state_->closed ? ReceiveError::closed : ReceiveError::timed_out);
    }

    // The value once it has been sent, however long that takes.
    std::expected<T, ReceiveError> wait() {
      std::unique_lock lock(state_->mutex);
      state_->changed.wait(lock, [&] { return state_->value.has_value() || state_->closed; });
      if (state_->value) return std::move(*state_->value);
      return std::unexpected(ReceiveError::closed);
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
