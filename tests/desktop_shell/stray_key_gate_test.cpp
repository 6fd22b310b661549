/*
 * Feeds StrayKeyGate scripted rows of key presses, releases and focus losses and checks the
 * verdict on each key event. What the gate answers depends on three things: which keys it has seen
 * go down, the display's repeat mark, and whether the time stamp is newer than the last one seen.
 * A gate lives for one case, because this memory carries over from step to step.
 */
#include "platform/shell/stray_key_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tonwick {
namespace {

// One thing reaching the gate: a key press (with the display's mark on it) or
// release and the verdict it must get, or a reset.
struct StrayStep {
  enum Kind { press, release, reset } kind;
  std::uint32_t key = 0;
  std::uint32_t time = 0;
  RepeatMark mark = RepeatMark::unmarked;
  StrayKeyGate::Verdict verdict = StrayKeyGate::Verdict::pass;
};

constexpr auto kPasses = StrayKeyGate::Verdict::pass;
constexpr auto kDrops = StrayKeyGate::Verdict::drop;
constexpr auto kFirst = RepeatMark::first_press;
constexpr auto kRepeat = RepeatMark::auto_repeat;
constexpr auto kUnmarked = RepeatMark::unmarked;

// Together with `up` this keeps the table short; a release has no repeat mark, so `up` fills in
// kUnmarked.
StrayStep down(std::uint32_t key, std::uint32_t time, RepeatMark mark, StrayKeyGate::Verdict verdict) {
  return {StrayStep::press, key, time, mark, verdict};
}
StrayStep up(std::uint32_t key, std::uint32_t time, StrayKeyGate::Verdict verdict) {
  return {StrayStep::release, key, time, kUnmarked, verdict};
}
// Sets only the kind; the verdict stays at its default and is not compared.
constexpr StrayStep kFocusLost{StrayStep::reset};

struct StrayCase {
  std::string name;
  std::vector<StrayStep> steps;
};

TEST(StrayKeyGateTest, DropsTheRepeatsAndTheReleaseOfAKeyThatWentDownBeforeTheViewHadTheFocus) {
  // Stamps are compared modulo 2^32: 0x18 comes 0x28, or 40 ms, after 0xFFFFFFF0. In the same case
  // the release stamped 0xFFFFFFF0 is older than the press at 0x30, so it passes without marking
  // the key as up; if it did, the release at 0x40 would be dropped. An equal stamp can still
  // count: after a press and releases at 10, the release at 30 is dropped. Stamp 0 passes even on
  // a new gate.
  const std::vector<StrayCase> cases{
      {"a key pressed, held and let go in the view passes whole",
       {down(65, 10, kFirst, kPasses), down(65, 670, kRepeat, kPasses), down(65, 710, kRepeat, kPasses), up(65, 720, kPasses)}},
      {"the repeats and the release of a key held since before the focus came are dropped",
       {down(65, 10, kRepeat, kDrops), down(65, 50, kRepeat, kDrops), up(65, 60, kDrops)}},
      {"a key let go here that never went down here is dropped", {up(65, 60, kDrops)}},
      {"the next press of that key is a first one and passes with its repeats",
       {down(65, 10, kRepeat, kDrops), up(65, 20, kDrops), down(65, 30, kFirst, kPasses), down(65, 690, kRepeat, kPasses),
        up(65, 700, kPasses)}},
      {"another key pressed meanwhile passes", {down(65, 10, kRepeat, kDrops), down(38, 20, kFirst, kPasses), up(38, 30, kPasses),
                                                down(65, 50, kRepeat, kDrops), up(65, 60, kDrops)}},
      {"a view that lost the focus has seen no key go down",
       {down(65, 10, kFirst, kPasses), kFocusLost, down(65, 50, kRepeat, kDrops), up(65, 60, kDrops)}},
      {"a press that the display does not mark counts as a first one",
       {down(65, 10, kUnmarked, kPasses), down(65, 50, kUnmarked, kPasses), up(65, 60, kPasses), up(38, 70, kDrops)}},
      {"events handed back with their old time stamp pass and change nothing",
       {down(65, 10, kFirst, kPasses), up(65, 20, kPasses), down(65, 10, kFirst, kPasses), up(65, 20, kPasses),
        down(65, 60, kRepeat, kDrops), up(65, 70, kDrops)}},
      {"a key an input method made with the time stamp of the last event passes",
       {down(65, 10, kFirst, kPasses), up(65, 20, kPasses), down(38, 20, kUnmarked, kPasses), up(38, 20, kPasses)}},
      {"a press and its release in the same millisecond",
       {down(65, 10, kFirst, kPasses), up(65, 10, kPasses), up(65, 10, kPasses), up(65, 30, kDrops)}},
      {"a copy handed back after the focus was lost still passes untouched",
       {down(65, 10, kFirst, kPasses), up(65, 20, kPasses), kFocusLost, up(65, 20, kPasses), down(65, 10, kFirst, kPasses),
        down(65, 50, kRepeat, kDrops)}},
      {"events of no key of the display pass", {up(65, 0, kPasses), down(65, 0, kRepeat, kPasses)}},
      {"time stamps that wrap around",
       {down(65, 0xFFFFFFF0u, kRepeat, kDrops), down(65, 0x18, kRepeat, kDrops), up(65, 0x20, kDrops),
        down(65, 0x30, kFirst, kPasses), up(65, 0xFFFFFFF0u, kPasses), up(65, 0x40, kPasses)}},
  };
  for (const StrayCase& gate_case : cases) {
    SCOPED_TRACE(gate_case.name);
    StrayKeyGate gate;
    for (std::size_t index = 0; index < gate_case.steps.size(); ++index) {
      const StrayStep& step = gate_case.steps[index];
      switch (step.kind) {
        case StrayStep::press: EXPECT_EQ(gate.press(step.key, step.time, step.mark), step.verdict) << "step " << index; break;
        case StrayStep::release: EXPECT_EQ(gate.release(step.key, step.time), step.verdict) << "step " << index; break;
        // A reset gives no verdict; its effect shows in the steps after it. It must forget the
        // held keys but keep the last time stamp: a release stamped 20, handed back after the
        // reset, still passes as old, while a repeat at 50 is dropped.
        case StrayStep::reset: gate.reset(); break;
      }
    }
  }
}

}  // namespace
}  // namespace tonwick
