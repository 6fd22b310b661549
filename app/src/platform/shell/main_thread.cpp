#include "platform/shell/main_thread.h"

#include <glib.h>

namespace tonwick {

MainThread::MainThread() : thread_(std::this_thread::get_id()) {}

MainThread::~MainThread() { stop(); }

bool MainThread::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (stopped_) return false;
  queue_.push_back(std::move(work));
  // g_idle_add wakes the default main context from any thread.
  if (source_ == 0) source_ = g_idle_add_full(G_PRIORITY_DEFAULT, &MainThread::drain, this, nullptr);
  return true;
}

int MainThread::drain(void* self) {
  static_cast<MainThread*>(self)->run_queued();
  return G_SOURCE_REMOVE;
}

void MainThread::run_queued() {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(mutex_);
    source_ = 0;
    batch.swap(queue_);
  }
  for (auto& work : batch) work();
}

void MainThread::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    stopped_ = true;
    if (source_ != 0) g_source_remove(source_);
    source_ = 0;
    dropped.swap(queue_);
  }
  // Destroyed outside the lock: a dropped call closes its waiter's channel.
}

}  // namespace tonwick
