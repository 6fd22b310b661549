/*
 * Replays page losses against PageReloadSchedule on a clock moved by hand and checks the pause
 * that page_lost() returns for each. The pause feeds back into the clock, as a page can only be
 * lost again after it was loaded again. Clock and schedule are new for each case.
 */
#include "platform/shell/page_reload_schedule.h"

#include "test_support/manual_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

// The page lives `lived` after it was loaded (or after the start) and is lost;
// the pause before it is loaded again.
struct Loss {
  std::chrono::milliseconds lived;
  std::chrono::milliseconds pause;
};

struct ReloadCase {
  std::string name;
  std::vector<Loss> losses;
};

// A life of a full minute resets the growth: after pauses of 5 s and 10 s, a page that lived 60 s
// gets three reloads at once before 5 s comes back.
TEST(PageReloadScheduleTest, ThreeQuickReloadsWithinAnyMinuteThenAGrowingPause) {
  const std::vector<ReloadCase> cases{
      {"three at once, then a pause", {{0ms, 0ms}, {0ms, 0ms}, {0ms, 0ms}, {0ms, 5s}, {59'999ms, 10s}}},
      {"the fourth within a minute waits", {{0ms, 0ms}, {20s, 0ms}, {20s, 0ms}, {19s, 5s}}},
      {"the minute slides", {{0ms, 0ms}, {20s, 0ms}, {20s, 0ms}, {20s, 0ms}, {20s, 0ms}, {0ms, 5s}}},
      {"the pause doubles up to a minute",
       {{0ms, 0ms}, {0ms, 0ms}, {0ms, 0ms}, {0ms, 5s}, {0ms, 10s}, {0ms, 20s}, {0ms, 40s}, {0ms, 60s}, {0ms, 60s}}},
      {"a page that lives a minute is loaded at once again",
       {{0ms, 0ms}, {0ms, 0ms}, {0ms, 0ms}, {0ms, 5s}, {30s, 10s}, {60s, 0ms}, {0ms, 0ms}, {0ms, 0ms}, {0ms, 5s}}},
      {"a page lost once a minute is always loaded again at once",
       {{0ms, 0ms}, {60s, 0ms}, {60s, 0ms}, {60s, 0ms}, {60s, 0ms}}},
  };
  for (const ReloadCase& reload_case : cases) {
    SCOPED_TRACE(reload_case.name);
    ManualClock clock;
    PageReloadSchedule schedule(clock);
    std::chrono::milliseconds pause{0};
    for (std::size_t index = 0; index < reload_case.losses.size(); ++index) {
      // `lived` starts when the pause is over, so both are added: after a 5 s pause and a life of
      // 59.999 s the clock moves 64.999 s, and the next pause still doubles to 10 s.
      clock.advance(pause + reload_case.losses[index].lived);
      pause = schedule.page_lost();
      EXPECT_EQ(pause, reload_case.losses[index].pause) << "loss " << index;
    }
  }
}

}  // namespace
}  // namespace tonwick
