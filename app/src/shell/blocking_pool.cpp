#include "shell/blocking_pool.h"

namespace tonwick {

BlockingPool::BlockingPool(BlockingPoolOptions options) : options_(options) {}

BlockingPool::~BlockingPool() {
  std::map<std::size_t, std::jthread> workers;
  std::deque<Task> dropped;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    workers = std::move(workers_);
    dropped = std::move(queue_);
  }
  work_ready_.notify_all();
  dropped.clear();  // the waiting commands see these jobs as failed
  workers.clear();  // waits for the running jobs
  reap_retired();
}

std::size_t BlockingPool::thread_count() {
  std::lock_guard lock(mutex_);
  return workers_.size();
}

void BlockingPool::enqueue(Task task) {
  reap_retired();
  std::unique_lock lock(mutex_);
  if (stopping_) return;  // dropped: the job reports JobFailed
  queue_.push_back(std::move(task));
  if (idle_ >= queue_.size() || workers_.size() >= options_.max_threads) {
    lock.unlock();
    work_ready_.notify_one();
    return;
  }
  const std::size_t id = next_id_++;
  try {
    workers_.emplace(id, std::jthread([this, id] { run_worker(id); }));
  } catch (...) {
    // No thread could be made: with no worker at all the job would wait forever.
    if (workers_.empty()) queue_.pop_back();
  }
}

void BlockingPool::run_worker(std::size_t id) {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    const bool has_work = work_ready_.wait_for(lock, options_.idle_timeout, [this] { return stopping_ || !queue_.empty(); });
    --idle_;
    if (stopping_) return;
    if (!has_work) {
      // Retire: the next submit or the destructor joins this thread.
      auto self = workers_.find(id);
      retired_.push_back(std::move(self->second));
      workers_.erase(self);
      return;
    }
    Task task = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    task();
    task = nullptr;  // the job's captures end outside the pool's lock
    lock.lock();
  }
}

void BlockingPool::reap_retired() {
  std::vector<std::jthread> retired;
  {
    std::lock_guard lock(mutex_);
    retired.swap(retired_);
  }
  // Each of them has left run_worker or is about to; joining waits only for that.
}

}  // namespace tonwick
