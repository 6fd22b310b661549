#pragma once

// The GTK main thread as the other threads reach it: work queued for it, and
// calls that run there while the caller waits. Made on the thread that runs
// GTK's default main context; everything it runs, runs there.

#include "util/one_shot.h"

#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>

namespace tonwick {

inline constexpr std::string_view kShellStopped = "the desktop shell has stopped";

class MainThread {
 public:
  MainThread();
  ~MainThread();
  MainThread(const MainThread&) = delete;
  MainThread& operator=(const MainThread&) = delete;

  bool is_current() const { return std::this_thread::get_id() == thread_; }

  // Queues `work`; false (and `work` dropped) once stopped.
  bool post(std::function<void()> work);

  // Runs `work` on the main thread and answers its result: directly when
  // called there, otherwise queued while the caller waits. Once stopped, and
  // for work dropped unrun, the answer is kShellStopped.
  template <typename F, typename R = std::invoke_result_t<F&>>
  std::expected<R, std::string> call(F work) {
    if (is_current()) return work();
    auto [sender, receiver] = OneShot<R>::make();
    auto shared_sender = std::make_shared<typename OneShot<R>::Sender>(std::move(sender));
    if (!post([shared_sender, &work] { shared_sender->send(work()); })) {
      return std::unexpected(std::string(kShellStopped));
    }
    shared_sender.reset();
    auto answer = receiver.wait();
    if (!answer) return std::unexpected(std::string(kShellStopped));
    return std::move(*answer);
  }

  // From now on nothing is queued; work still waiting is dropped. Main thread only.
  void stop();

 private:
  static int drain(void* self);
  void run_queued();

  std::thread::id thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  unsigned source_ = 0;  // the idle source that runs the queue, 0 when none is pending
  bool stopped_ = false;
};

}  // namespace tonwick
