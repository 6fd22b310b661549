/*
 * Replays page losses against PageReloadLimit on a clock moved by hand, so a minute passes without
 * waiting. For each loss the clock is advanced and allow() is asked once; its answer says whether
 * the page is loaded again. Clock and limit are new for each case, because allowed reloads are
 * remembered from call to call.
 */
#include "platform/shell/page_reload_limit.h"

#include "test_support/manual_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

// The page is lost `after` the loss before (or the start); whether it is loaded again.
struct Loss {
  std::chrono::milliseconds after;
  bool reloaded;
};

struct ReloadCase {
  std::string name;
  std::vector<Loss> losses;
};

// In "the minute slides" the losses fall at 0, 20, 40, 59, 60, 80 and 80 s. At 59 s three reloads
// still count, so it is refused; at exactly 60 s the one at 0 s has dropped out.
TEST(PageReloadLimitTest, AtMostThreeReloadsWithinAnyMinute) {
  const std::vector<ReloadCase> cases{
      {"three at once, then none", {{0ms, true}, {0ms, true}, {0ms, true}, {0ms, false}, {59'999ms, false}}},
      {"the minute slides", {{0ms, true}, {20s, true}, {20s, true}, {19s, false}, {1s, true}, {20s, true}, {0ms, false}}},
      {"a loss left as it is does not count",
       {{0ms, true}, {0ms, true}, {0ms, true}, {30s, false}, {30s, true}, {0ms, true}, {0ms, true}, {0ms, false}}},
      {"a page lost once a minute is always loaded again", {{0ms, true}, {60s, true}, {60s, true}, {60s, true}, {60s, true}}},
  };
  for (const ReloadCase& reload_case : cases) {
    SCOPED_TRACE(reload_case.name);
    ManualClock clock;
    PageReloadLimit limit(clock);
    for (std::size_t index = 0; index < reload_case.losses.size(); ++index) {
      clock.advance(reload_case.losses[index].after);
      EXPECT_EQ(limit.allow(), reload_case.losses[index].reloaded) << "loss " << index;
    }
  }
}

}  // namespace
}  // namespace tonwick
