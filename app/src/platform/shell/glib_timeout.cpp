#include "platform/shell/glib_timeout.h"

#include <glib.h>

#include <algorithm>
#include <utility>

namespace tonwick {

void GlibTimeout::start(std::chrono::milliseconds delay, std::function<void()> fire) {
  cancel();
  fire_ = std::move(fire);
  const auto milliseconds = std::max<std::chrono::milliseconds::rep>(delay.count(), 0);
  source_ = g_timeout_add(static_cast<guint>(milliseconds), &GlibTimeout::on_timeout, this);
}

void GlibTimeout::cancel() {
  if (source_ != 0) g_source_remove(source_);
  source_ = 0;
  fire_ = nullptr;
}

// `fire` may end the owner of this timeout: nothing of it is touched afterwards.
int GlibTimeout::on_timeout(void* self) {
  auto* timeout = static_cast<GlibTimeout*>(self);
  timeout->source_ = 0;
  const std::function<void()> fire = std::exchange(timeout->fire_, nullptr);
  fire();
  return G_SOURCE_REMOVE;
}

}  // namespace tonwick
