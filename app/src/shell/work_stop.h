#pragma once

// The stop that reaches the long work of the commands (an import's decoding,
// an export's encoding, a backup) when the program ends, so that closing the
// window or a signal never waits for it. Work takes the token when it starts;
// after a close that was refused in the end, later work runs again.

#include <mutex>
#include <stop_token>

namespace tonwick {

class WorkStop {
 public:
  // What new work watches.
  std::stop_token token() const;
  // Stops the work that has taken a token so far, and any that takes one until renew().
  void stop_all();
  // Work that takes a token from now on runs to its end again.
  void renew();

 private:
  mutable std::mutex mutex_;
  std::stop_source source_;
};

}  // namespace tonwick
