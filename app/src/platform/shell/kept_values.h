#pragma once

// The page bridge's change protocol. Pages ask for the same large values again
// and again (the whole library view twice a second) and most of each answer is
// what the page already holds. A result that comes as parts of a kind (see
// CommandResult) is therefore kept, under an id, both by the shell and by the
// page; the page names the ids it holds in each call, and the next value of
// that kind is sent as a change of one of them:
//
//   0                        the held value, unchanged
//   {"v": value}             a new value
//   {"o": [[name, change]]}  an object: each member in order, as a change of
//                            the held object's member of that name
//   {"a": [item, ...]}       an array: item [i, n] stands for the held array's
//                            elements i to i + n - 1, item {"v": value} for a
//                            new element
//
// The page builds the value from the one it holds, so that every part that
// did not change is the very same object as before (page_bridge.js).

#include "platform/shell/command_call.h"
#include "util/json_parts.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>

namespace tonwick {

// The change of `before` into `after`, as the page's assembler reads it.
std::string change_text(const JsonPart& before, const JsonPart& after);

// A result as one page gets it.
struct PageReply {
  std::string kind;  // empty: `text` is the whole result, which the page does not keep
  std::uint64_t id = 0;               // the page keeps the value under this id
  std::optional<std::uint64_t> base;  // set: `text` is the change of the held value `base`
  std::string text;
};

// The values one page keeps, as the shell knows them. Not thread-safe.
class KeptValues {
 public:
  // How `result` goes to the page that holds `held`; a value of a kind is kept.
  PageReply reply_for(const CommandResult& result, const HeldValues& held);

 private:
  struct Kept {
    std::uint64_t id;
    JsonPartPtr value;
  };
  // A page holds its newest value of a kind and those that calls still in flight
  // were sent against; a few per kind cover those.
  static constexpr std::size_t kKeptPerKind = 4;

  std::map<std::string, std::deque<Kept>, std::less<>> kept_;
  std::uint64_t next_id_ = 1;
};

}  // namespace tonwick
