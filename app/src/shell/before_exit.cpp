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

void finish_take_before_restart(ShellContext& context, RestartReady ready) {
  (void)context.studio_lane.submit([&context, ready = std::move(ready)] { ready(finish_take(context)); });
}

std::expected<void, std::string> finish_take_before_exit(ShellContext& context) {
  auto finished = context.studio_lane.submit([&context] { return finish_take(context); }).wait();
  if (!finished) return std::unexpected("the take being recorded could not be finished");
  return std::move(*finished);
}

}  // namespace tonwick
