/*
 * Feeds scripted steps to a ClickGate and checks what it does with pointer events while key
 * releases are still on their way to the page. key_released counts a release and release_taken
 * settles one; a button press that finds unsettled releases is held, and so are the pointer events
 * behind it. Held events go on when the releases before them are settled, when stalled finds the
 * page silent for too long, or at a reset. Time is passed in as plain numbers, so no test has to
 * wait.
 */
#include "platform/shell/click_gate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace tonwick {
namespace {

using std::chrono::milliseconds;

// One thing reaching the gate, at `at` ms of the monotonic clock: a key
// release (key code, display time stamp), the page's report of a release it
// took, a pointer event, the stall timer or a reset. `verdict` is what a
// pointer event must get; `go_on` how many held events must go on.
struct ClickStep {
  // Selects the gate method the step calls; the other fields are read only where that method needs
  // them.
  enum Kind { key_up, taken, press, other, stall, reset } kind;
  long at = 0;
  std::uint32_t key = 0;
  std::uint32_t time = 0;
  ClickGate::Verdict verdict = ClickGate::Verdict::pass;
  std::size_t go_on = 0;
};

constexpr auto kPass = ClickGate::Verdict::pass;
constexpr auto kHold = ClickGate::Verdict::hold;

// `time` is the display's stamp and separate from `at`, the gate's monotonic clock, which key
// releases do not use.
ClickStep released(std::uint32_t key, std::uint32_t time) { return {ClickStep::key_up, 0, key, time}; }
ClickStep taken(std::size_t go_on, long at = 0) { return {ClickStep::taken, at, 0, 0, kPass, go_on}; }
ClickStep clicked(ClickGate::Verdict verdict, long at = 0) { return {ClickStep::press, at, 0, 0, verdict}; }
// `at` stays 0 even behind a click held at 100, so the stall cases also show that the limit counts
// from the click and not from what is held behind it.
ClickStep moved(ClickGate::Verdict verdict) { return {ClickStep::other, 0, 0, 0, verdict}; }
ClickStep stalled_at(long at, std::size_t go_on) { return {ClickStep::stall, at, 0, 0, kPass, go_on}; }
ClickStep reset_gate(std::size_t go_on) { return {ClickStep::reset, 0, 0, 0, kPass, go_on}; }

struct ClickCase {
  std::string name;
  std::vector<ClickStep> steps;
};

TEST(ClickGateTest, HoldsPointerEventsUntilTheKeyReleasesBeforeThemReachedThePage) {
  // Taken from the gate, so the cases follow its limits. A click held at 100 stays held at 100 +
  // limit - 1 and goes at 100 + limit; a report at 100 + limit - 1 moves that to 100 + 2 * limit -
  // 1.
  const long limit = ClickGate::kStallLimit.count();
  // For a click held at 100, a check at 100 + limit + late lets nothing go and starts the limit
  // again from then. The next check past the limit lets go even if it is just as late, unless a
  // report came in between, which allows one more such delay.
  const long late = ClickGate::kLateCheck.count();
  // Where releases are handed back, five steps make only two releases, as a stamp must be newer
  // than the last one of its key to count. At the wrap, 0x10 is 32 later than 0xFFFFFFF0, so that
  // case counts two as well. A report that arrives when no release is waiting is not credited to a
  // later one.
  const std::vector<ClickCase> cases{
      {"a click with no key waiting passes", {clicked(kPass), moved(kPass), released(38, 10), taken(0), clicked(kPass)}},
      {"a click waits for every release before it; what follows waits behind it",
       {released(38, 10), released(39, 20), released(40, 30), clicked(kHold), moved(kHold), moved(kHold), taken(0), taken(0), taken(3),
        clicked(kPass)}},
      {"a release after the click holds the click no longer",
       {released(38, 10), clicked(kHold), released(39, 20), taken(1), moved(kPass), taken(0)}},
      {"a second click waits for the releases typed between the two",
       {released(38, 10), clicked(kHold), moved(kHold), released(39, 20), clicked(kHold), moved(kHold), taken(2), taken(2)}},
      {"moving the pointer and letting a button go never hold on their own", {released(38, 10), moved(kPass), moved(kPass)}},
      {"a release the view hands back unused counts once",
       {released(38, 10), released(39, 10), released(38, 10), released(39, 10), released(38, 5), clicked(kHold), taken(0), taken(1)}},
      {"the same key released again later counts again",
       {released(38, 10), taken(0), released(38, 20), clicked(kHold), taken(1)}},
      {"time stamps that wrap around",
       {released(38, 0xFFFFFFF0u), released(38, 0x10), released(38, 0xFFFFFFF0u), clicked(kHold), taken(0), taken(1)}},
      {"a page that reports nothing for the stall limit gets the held events",
       {released(38, 10), released(39, 20), clicked(kHold, 100), moved(kHold), stalled_at(100 + limit - 1, 0), stalled_at(100 + limit, 2),
        clicked(kPass)}},
      {"each report starts the stall limit again",
       {released(38, 10), released(39, 20), clicked(kHold, 100), taken(0, 100 + limit - 1), stalled_at(100 + limit, 0),
        stalled_at(100 + 2 * limit - 1, 1)}},
      {"a check that comes late gives the page the stall limit again from then, once",
       {released(38, 10), released(39, 20), clicked(kHold, 100), stalled_at(100 + limit + late, 0),
        stalled_at(100 + 2 * limit + late - 1, 0), stalled_at(100 + 2 * limit + 2 * late, 1)}},
      {"a check only a little late lets go", {released(38, 10), clicked(kHold, 100), stalled_at(100 + limit + late - 1, 1)}},
      {"the page's reports after a late check count as before",
       {released(38, 10), released(39, 20), clicked(kHold, 100), stalled_at(100 + limit + late, 0), taken(0, 100 + limit + late),
        taken(1, 100 + limit + late)}},
      {"a report earns the page a late check's excuse again",
       {released(38, 10), released(39, 20), released(40, 30), clicked(kHold, 100), stalled_at(100 + limit + late, 0),
        taken(0, 200 + limit + late), stalled_at(200 + 2 * limit + 2 * late, 0), stalled_at(200 + 3 * limit + 3 * late, 1)}},
      {"a stall leaves the releases it gave up on behind",
       {released(38, 10), clicked(kHold, 100), stalled_at(100 + limit, 1), taken(0), released(39, 20), clicked(kHold), taken(1)}},
      {"a reset lets the held events go and starts the counts again",
       {released(38, 10), released(39, 20), clicked(kHold), moved(kHold), reset_gate(2), clicked(kPass), released(40, 30), clicked(kHold),
        taken(1)}},
      {"a report of a release from before a reset does not count for one after it",
       {released(38, 10), reset_gate(0), taken(0), released(39, 20), clicked(kHold), taken(1)}},
  };
  for (const ClickCase& click_case : cases) {
    SCOPED_TRACE(click_case.name);
    // Fresh for each case, since counts and held events carry over from step to step.
    ClickGate gate;
    for (std::size_t index = 0; index < click_case.steps.size(); ++index) {
      const ClickStep& step = click_case.steps[index];
      const ClickGate::TimePoint at{milliseconds(step.at)};
      switch (step.kind) {
        // Nothing is checked here; the effect shows in the verdicts and counts of later steps.
        case ClickStep::key_up: gate.key_released(step.key, step.time); break;
        case ClickStep::taken: EXPECT_EQ(gate.release_taken(at), step.go_on) << "step " << index; break;
        case ClickStep::press:
          EXPECT_EQ(gate.pointer(ClickGate::Pointer::button_press, at), step.verdict) << "step " << index;
          break;
        case ClickStep::other:
          EXPECT_EQ(gate.pointer(ClickGate::Pointer::other, at), step.verdict) << "step " << index;
          break;
        case ClickStep::stall: EXPECT_EQ(gate.stalled(at), step.go_on) << "step " << index; break;
        case ClickStep::reset: EXPECT_EQ(gate.reset(), step.go_on) << "step " << index; break;
      }
    }
  }
}

}  // namespace
}  // namespace tonwick
