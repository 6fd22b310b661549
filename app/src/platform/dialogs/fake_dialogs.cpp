/*
 * Stands in for real file dialogs with a script. The three dialog calls pack their arguments into
 * a request and pass it to show(), which records it and takes the next step from the queue. A held
 * step blocks the calling thread on the condition variable until another thread supplies an
 * answer, so steps must be queued before the code under test asks. One mutex guards all the state.
 */
#include "platform/dialogs/fake_dialogs.h"

namespace tonwick {

DialogAnswer FakeDialogs::open_file(const FileFilter& filter) {
  return show(DialogRequest{DialogRequest::Kind::open, filter, {}, {}});
}

DialogAnswer FakeDialogs::save_file(const FileFilter& filter, std::string_view proposed_name) {
  return show(DialogRequest{DialogRequest::Kind::save, filter, std::string(proposed_name), {}});
}

DialogAnswer FakeDialogs::pick_folder(const std::optional<std::filesystem::path>& start_folder) {
  return show(DialogRequest{DialogRequest::Kind::folder, {}, {}, start_folder});
}

void FakeDialogs::queue_answer(DialogAnswer answer) {
  std::lock_guard lock(mutex_);
  script_.emplace_back(std::move(answer));
}

void FakeDialogs::queue_held() {
  std::lock_guard lock(mutex_);
  script_.emplace_back(std::nullopt);
}

bool FakeDialogs::wait_until_held(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return held_open_; });
}

bool FakeDialogs::answer_held(DialogAnswer answer) {
  std::lock_guard lock(mutex_);
  // Also refuses a second answer while the blocked thread has yet to collect the first.
  if (!held_open_ || held_answer_) return false;
  held_answer_ = std::move(answer);
  changed_.notify_all();
  return true;
}

void FakeDialogs::dismiss_all() {
  std::lock_guard lock(mutex_);
  ++dismissals_;
  if (!held_open_ || held_answer_) return;
  // The explicit DialogAnswer matters: assigning a bare std::nullopt would empty held_answer_ and
  // leave show() waiting.
  held_answer_ = DialogAnswer(std::nullopt);
  changed_.notify_all();
}

int FakeDialogs::dismissals() const {
  std::lock_guard lock(mutex_);
  return dismissals_;
}

std::vector<DialogRequest> FakeDialogs::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

DialogAnswer FakeDialogs::show(DialogRequest request) {
  std::unique_lock lock(mutex_);
  requests_.push_back(std::move(request));
  if (script_.empty()) return std::nullopt;
  std::optional<DialogAnswer> step = std::move(script_.front());
  script_.pop_front();
  if (step) return std::move(*step);

  held_open_ = true;
  changed_.notify_all();
  changed_.wait(lock, [&] { return held_answer_.has_value(); });
  DialogAnswer answer = std::move(*held_answer_);
  // Cleared under the same lock, or the next held dialog would return at once with this answer.
  held_answer_.reset();
  held_open_ = false;
  changed_.notify_all();
  return answer;
}

}  // namespace tonwick
