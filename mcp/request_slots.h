#pragma once

#include <cstddef>
#include <memory>
#include <mutex>

namespace tonwick::mcp {

class RequestSlots;

// A place taken from RequestSlots. It goes back when released or, at the
// latest, when it is destroyed.
class RequestSlot {
 public:
  explicit RequestSlot(RequestSlots& slots) : slots_(&slots) {}
  RequestSlot(const RequestSlot&) = delete;
  RequestSlot& operator=(const RequestSlot&) = delete;
  ~RequestSlot() { release(); }

  void release();

 private:
  RequestSlots* slots_;
};

// A fixed number of places for requests that run on workers: a request that
// finds none free is refused instead of started, so a client cannot make the
// server start a thread and a bridge exchange per request it sends.
class RequestSlots {
 public:
  explicit RequestSlots(std::size_t count) : free_(count) {}

  // A place, or nothing when every place is taken.
  std::shared_ptr<RequestSlot> take();

 private:
  friend class RequestSlot;
  void give_back();

  std::mutex mutex_;
  std::size_t free_;
};

}  // namespace tonwick::mcp
