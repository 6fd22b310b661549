/*
 * Runs scripted sequences of key events through a gate that limits how many repeats a page is
 * sent. A key's first press and first repeat pass; further repeats are dropped until the page
 * reports that it took one, or the key is released, or the gate is reset. Each case starts with a
 * fresh gate, and each press is checked against its expected verdict.
 */
#include "platform/shell/key_repeat_gate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tonwick {
namespace {

using Verdict = KeyRepeatGate::Verdict;

// One thing reaching the gate: a press (with the verdict it must get), a
// release, the page's report of a repeat it took, or a reset.
struct Step {
  enum Kind { press, release, taken, reset } kind;
  std::uint32_t key = 0;
  std::uint32_t time = 0;
  // Compared for presses only; the other kinds return nothing to check, so they leave it at its
  // default.
  Verdict verdict = Verdict::pass;
};

Step pass(std::uint32_t key, std::uint32_t time) { return {Step::press, key, time, Verdict::pass}; }
Step drop(std::uint32_t key, std::uint32_t time) { return {Step::press, key, time, Verdict::drop}; }
Step up(std::uint32_t key, std::uint32_t time) { return {Step::release, key, time}; }
constexpr Step kTaken{Step::taken};
constexpr Step kReset{Step::reset};

struct GateCase {
  std::string name;
  std::vector<Step> steps;
};

TEST(KeyRepeatGateTest, PassesARepeatOnlyOnceThePageTookThePreviousOne) {
  // In the first case the repeat at 50 passes and is owed, so 90 and 130 drop; after the report
  // 170 passes and is owed in turn, so 210 drops. A press stamped no later than one already passed
  // is the view handing it back, not a new repeat. In the last case 0x18 follows 0xFFFFFFF0 by 40
  // in unsigned arithmetic, so it counts as later although the number is smaller.
  const std::vector<GateCase> cases{
      {"repeats wait for the page's report",
       {pass(65, 10), pass(65, 50), drop(65, 90), drop(65, 130), kTaken, pass(65, 170), drop(65, 210)}},
      {"a press the view hands back passes and changes nothing",
       {pass(65, 10), pass(65, 50), pass(65, 50), pass(65, 10), drop(65, 90)}},
      {"a release ends the wait; the next press and its first repeat pass",
       {pass(65, 10), pass(65, 50), drop(65, 90), up(65, 100), pass(65, 110), pass(65, 150), drop(65, 190)}},
      {"another key's first press passes while a repeat is owed",
       {pass(65, 10), pass(65, 50), pass(38, 60), drop(38, 100), up(38, 110), pass(65, 130)}},
      {"a view that lost the focus holds no key", {pass(65, 10), pass(65, 50), kReset, pass(65, 90), pass(65, 130)}},
      {"time stamps that wrap around", {pass(65, 0xFFFFFFF0u), pass(65, 0x18), drop(65, 0x40), pass(65, 0xFFFFFFF0u)}},
  };
  for (const GateCase& gate_case : cases) {
    SCOPED_TRACE(gate_case.name);
    KeyRepeatGate gate;
    for (std::size_t index = 0; index < gate_case.steps.size(); ++index) {
      const Step& step = gate_case.steps[index];
      switch (step.kind) {
        case Step::press:
          EXPECT_EQ(gate.press(step.key, step.time), step.verdict) << "step " << index;
          break;
        case Step::release: gate.release(step.key, step.time); break;
        case Step::taken: gate.repeat_taken(); break;
        case Step::reset: gate.reset(); break;
      }
    }
  }
}

}  // namespace
}  // namespace tonwick
