#pragma once

// A call that the GTK main loop makes once, after a delay, unless it is
// cancelled first; cancelled when it goes away, so it never calls after that.
// Main thread only.

#include <chrono>
#include <functional>

namespace tonwick {

class GlibTimeout {
 public:
  GlibTimeout() = default;
  ~GlibTimeout() { cancel(); }
  GlibTimeout(const GlibTimeout&) = delete;
  GlibTimeout& operator=(const GlibTimeout&) = delete;

  // Calls `fire` after `delay`, in place of a call still pending.
  void start(std::chrono::milliseconds delay, std::function<void()> fire);
  void cancel();

 private:
  static int on_timeout(void* self);

  unsigned source_ = 0;  // the GLib source; 0: none
  std::function<void()> fire_;
};

}  // namespace tonwick
