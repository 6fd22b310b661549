#pragma once

#include "mcp/cancel_flag.h"

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tonwick::mcp {

class InFlightToolCalls;

// The place of one admitted call in InFlightToolCalls. The call's worker holds
// it until it ends; its place is given back when it is destroyed.
class ToolCallTicket {
 public:
  ToolCallTicket(InFlightToolCalls& calls, std::string key, std::shared_ptr<CancelFlag> flag)
      : calls_(calls), key_(std::move(key)), flag_(std::move(flag)) {}
  ToolCallTicket(const ToolCallTicket&) = delete;
  ToolCallTicket& operator=(const ToolCallTicket&) = delete;
  ~ToolCallTicket();

  const CancelFlag& cancel_flag() const { return *flag_; }
  // The call is about to be answered: from now on its key may be used again,
  // and a cancel still stops the answer until its write begins. False when the
  // call was cancelled: it gets no answer.
  bool begin_answer();

 private:
  InFlightToolCalls& calls_;
  std::string key_;
  std::shared_ptr<CancelFlag> flag_;
};

// The admitted "tools/call" requests by request key (the compact JSON of the
// request's id), each with the flag that cancels it. A key is taken from its
// admission until its call is cancelled or begins to be answered, and so is one
// of the 16 places for calls. A cancelled call's worker may still be ending:
// those count only towards kMaxWorkers, which bounds the threads.
class InFlightToolCalls {
 public:
  static constexpr std::size_t kMaxCalls = 16;
  static constexpr std::size_t kMaxWorkers = 2 * kMaxCalls;

  // Enters `key` with a new flag. When 16 calls hold their keys, when
  // kMaxWorkers have not ended or when `key` is taken, nothing is entered:
  // `refuse` runs while the table is still locked, and the result is empty.
  std::shared_ptr<ToolCallTicket> admit(const std::string& key, const std::function<void()>& refuse);

  // Sets the flag of `key` and frees the key when a call holds it; an unknown key changes nothing.
  void cancel(const std::string& key);
  void cancel_all();

 private:
  friend class ToolCallTicket;

  struct Call {
    std::shared_ptr<CancelFlag> flag;
    bool answering = false;  // the key may be taken again
  };

  bool begin_answer(const std::string& key, const CancelFlag& flag);
  std::size_t calls_holding_keys() const;
  void finish(const std::string& key, const CancelFlag& flag);

  std::mutex mutex_;
  std::map<std::string, Call> calls_;
  std::size_t running_ = 0;  // admitted calls whose worker has not ended
};

}  // namespace tonwick::mcp
