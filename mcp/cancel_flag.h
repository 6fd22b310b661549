#pragma once

#include <chrono>
#include <stop_token>

namespace tonwick::mcp {

// A one-way flag that asks a waiting thread to stop. It is set once and never
// cleared; threads that sleep between polls wake as soon as it is set.
class CancelFlag {
 public:
  void set() { source_.request_stop(); }
  bool is_set() const { return source_.stop_requested(); }
  // What waits that take a stop token (the bridge exchange) watch.
  std::stop_token token() const { return source_.get_token(); }
  // Sleeps `interval` unless the flag is or becomes set; true when it is set.
  bool sleep_unless_set(std::chrono::nanoseconds interval) const;

 private:
  std::stop_source source_;
};

}  // namespace tonwick::mcp
