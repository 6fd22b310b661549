/*
 * Finishes a take still being recorded before the program restarts or ends. Both entry points
 * queue a job on the studio lane that takes the studio lock there. The restart path hands the
 * outcome to a callback, while the exit path blocks and turns each failure into lines to report.
 */
#include "shell/before_exit.h"

#include "studio/studio.h"

namespace tonwick {
namespace {

std::expected<void, std::string> finish_take(ShellContext& context) {
  auto studio = context.state.studio.lock();
  if (!studio) return std::unexpected(studio.error());
  return finish_take_at_exit(**studio);
}

}  // namespace

// `context` is captured by reference and must outlive the queued job. The lock is released before
// `ready` runs.
void finish_take_before_restart(ShellContext& context, RestartReady ready) {
  (void)context.studio_lane.submit([&context, ready = std::move(ready)] { ready(finish_take(context)); });
}

std::expected<void, std::vector<std::string>> finish_take_before_exit(ShellContext& context) {
  using Lost = std::vector<std::string>;
  auto finished = context.studio_lane.submit([&context]() -> std::expected<void, Lost> {
    const auto not_saved = [](const std::string& reason) {
      return std::unexpected(Lost{"the take being recorded could not be saved: " + reason});
    };
    auto studio = context.state.studio.lock();
    if (!studio) return not_saved(studio.error());
    auto saved = finish_take_at_exit(**studio);
    if (saved) return {};
    // With no takes kept, the error itself is the only line; two kept takes give two lines
    // instead.
    if ((*studio)->unsaved_takes.empty()) return not_saved(saved.error());
    return std::unexpected(give_up_unsaved_takes(**studio));
  }).wait();
  if (!finished) return std::unexpected(Lost{"the take being recorded could not be finished"});
  return std::move(*finished);
}

std::vector<std::string> give_up_unsaved_takes(Studio& studio) {
  std::vector<std::string> lost;
  for (const UnsavedTake& take : studio.unsaved_takes) lost.push_back(lost_take_text(take));
  studio.unsaved_takes.clear();
  return lost;
}

}  // namespace tonwick
