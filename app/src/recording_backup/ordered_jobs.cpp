#include "recording_backup/ordered_jobs.h"

namespace tonwick {

OrderedJobs::OrderedJobs(int threads, std::size_t max_queued) : max_queued_(max_queued) {
  for (int i = 0; i < threads; ++i) threads_.emplace_back([this](const std::stop_token& stop) { run(stop); });
}

std::expected<void, std::string> OrderedJobs::submit(Job job) {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [this] { return failure_ || queue_.size() < max_queued_; });
  if (failure_) return std::unexpected(failure_->text);
  queue_.push_back({submitted_++, std::move(job)});
  changed_.notify_all();
  return {};
}

std::expected<void, std::string> OrderedJobs::finish() {
  {
    const std::lock_guard lock(mutex_);
    closed_ = true;
  }
  changed_.notify_all();
  for (std::jthread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
  if (failure_) return std::unexpected(failure_->text);
  return {};
}

void OrderedJobs::run(const std::stop_token& stop) {
  while (auto queued = next(stop)) {
    if (auto done = queued->job(); !done) record_failure(queued->order, std::move(done.error()));
  }
}

// The oldest queued job; none once finish() was called and the queue is empty, or on stop.
std::optional<OrderedJobs::Queued> OrderedJobs::next(const std::stop_token& stop) {
  std::unique_lock lock(mutex_);
  if (!changed_.wait(lock, stop, [this] { return !queue_.empty() || closed_; })) return std::nullopt;
  if (queue_.empty()) return std::nullopt;
  std::optional<Queued> queued(std::move(queue_.front()));
  queue_.pop_front();
  changed_.notify_all();
  return queued;
}

void OrderedJobs::record_failure(std::size_t order, std::string text) {
  const std::lock_guard lock(mutex_);
  if (!failure_ || order < failure_->order) failure_ = Failure{order, std::move(text)};
  // Every queued job was submitted after the failed one: the queue is taken from the front.
  queue_.clear();
  changed_.notify_all();
}

}  // namespace tonwick
