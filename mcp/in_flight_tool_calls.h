#pragma once

#include "mcp/cancel_flag.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tonwick::mcp {

// The admitted "tools/call" requests by request key (the compact JSON of the
// request's id), each with the flag that cancels it.
class InFlightToolCalls {
 public:
  static constexpr std::size_t kMaxCalls = 16;

  // Enters `key` with a new flag. When 16 calls are in flight or `key` is taken,
  // nothing is entered: `refuse` runs while the table is still locked, and the
  // result is empty.
  std::shared_ptr<CancelFlag> admit(const std::string& key, const std::function<void()>& refuse);

  // Sets the flag of `key` when it is in flight; an unknown key changes nothing.
  void cancel(const std::string& key);
  void cancel_all();
  void remove(const std::string& key);

 private:
  std::mutex mutex_;
  std::map<std::string, std::shared_ptr<CancelFlag>> calls_;
};

}  // namespace tonwick::mcp
