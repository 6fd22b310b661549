/*
 * Queues one job on the studio lane that interrupts a shadowing run, then finishes a take if one
 * is recording, and passes the outcome to the callback.
 */
#include "shell/before_restart.h"

#include "studio/shadowing.h"
#include "studio/studio.h"

namespace tonwick {
namespace {

std::expected<void, std::string> finish_take(Studio& studio) {
  if (auto interrupted = interrupt_reference_run(studio); !interrupted) return interrupted;
  if (studio.recorder.snapshot().phase != Phase::recording) return {};
  return perform_record_action(studio, "finish");
}

}  // namespace

void finish_take_before_restart(ShellContext& context, RestartReady ready) {
  (void)context.studio_lane.submit([&context, ready = std::move(ready)] {
    // The inner lambda ends the lock's scope, so `ready` runs without it.
    auto finished = [&]() -> std::expected<void, std::string> {
      auto studio = context.state.studio.lock();
      if (!studio) return std::unexpected(studio.error());
      return finish_take(**studio);
    }();
    ready(std::move(finished));
  });
}

}  // namespace tonwick
