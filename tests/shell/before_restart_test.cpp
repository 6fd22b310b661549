/*
 * Checks that preparing a restart stores a take still in progress and reports success or the
 * recorder's error through a callback. Parameterized cases cover both windows and both modes; the
 * plain cases cover no take at all and a recorder that fails to stop. prepare_restart() makes the
 * callback look like an ordinary return value for all of them.
 */
#include "shell/before_restart.h"

#include "test_support/shell_context_fixture.h"

#include <gtest/gtest.h>

#include <future>
#include <string>

namespace tonwick {
namespace {

struct RestartCase {
  std::string name;
  std::string window;  // which window's record control started the take
  std::string mode;
};

void PrintTo(const RestartCase& restart, std::ostream* out) { *out << restart.name; }

class BeforeRestartTest : public ShellContextTest, public ::testing::WithParamInterface<RestartCase> {
 protected:
  // Blocks until the outcome is delivered; the promise lives on this stack frame, so returning
  // earlier would leave the callback with a dangling reference.
  std::expected<void, std::string> prepare_restart() {
    std::promise<std::expected<void, std::string>> ready;
    finish_take_before_restart(*context, [&ready](std::expected<void, std::string> outcome) {
      ready.set_value(std::move(outcome));
    });
    return ready.get_future().get();
  }
};

// A restart ends the process without closing the windows: a take still being
// recorded is saved before, from either window and in either mode.
TEST_P(BeforeRestartTest, SavesTheTakeBeingRecorded) {
  if (GetParam().window == "main") {
    start_main_take(GetParam().mode);
  } else {
    start_mini_take(GetParam().mode);
  }
  EXPECT_TRUE(prepare_restart());
  // Only the recording phase is ruled out: another phase is accepted, provided that the take has
  // reached the library.
  EXPECT_NE(recorder_phase(), Phase::recording);
  EXPECT_EQ(recordings(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Takes, BeforeRestartTest,
                         ::testing::Values(RestartCase{"MainHold", "main", "hold_loop"},
                                           RestartCase{"MainContinuous", "main", "continuous"},
                                           RestartCase{"MiniHold", "mini", "hold_loop"},
                                           RestartCase{"MiniContinuous", "mini", "continuous"}),
                         [](const ::testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

TEST_F(BeforeRestartTest, WithoutATakeNothingIsSaved) {
  EXPECT_TRUE(prepare_restart());
  EXPECT_EQ(recordings(), 0u);
}

TEST_F(BeforeRestartTest, ATakeThatCannotBeSavedKeepsTheProgramFromRestarting) {
  start_main_take("hold_loop");
  // Set after the start, so the take begins normally and the error comes up only when it is
  // stopped.
  recorder_script->stop_result = std::unexpected(std::string("the device went away"));
  EXPECT_EQ(prepare_restart(), std::unexpected(std::string("the device went away")));
  EXPECT_EQ(recordings(), 0u);
}

}  // namespace
}  // namespace tonwick
