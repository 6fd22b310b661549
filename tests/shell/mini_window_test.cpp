/*
 * Follows the mini window through its life: shown from the main window, moved by keys or pointer,
 * then hidden or restored so that the main window comes back. A request goes through
 * floating_window, which checks the action and its caller, consults the studio where a take or a
 * shadowing run matters, and then works through window operations that the fake shell notes in
 * order. Many tests therefore compare the operation list as well as the final state. The studio
 * and the windows are linked by the mark for takes that belong to the mini window, which decides
 * what hiding does with a running take.
 */
#include "shell/mini_window.h"

#include "test_support/shell_context_fixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tonwick {
namespace {

using Operations = std::vector<std::string>;

class MiniWindowTest : public ShellContextTest {
 protected:
  using ShellContextTest::ShellContextTest;

  // The caller defaults to "mini" because the moves, drag, hide and restore are refused from
  // another window.
  CommandReply floating(std::string_view action, std::string_view caller = "mini") {
    return floating_window(*context, action, caller);
  }

  // Shows the window from "main", as a user would. A failed ASSERT leaves this helper but not the
  // test that called it.
  void open_mini() {
    ASSERT_EQ(floating("show", "main"), "null");
  }
};

TEST_F(MiniWindowTest, FirstShowBuildsPlacesThemesShowsAndFocusesItAndMinimizesMain) {
  // Main starts visible, and its own entry is cleared so that the list compared below starts with
  // the work of the first show.
  ASSERT_TRUE(shell.show("main"));
  shell.clear_operations();
  EXPECT_EQ(floating("show", "main"), "null");
  // The order matters to the user: placing and theming come before "show mini", so the window does
  // not appear in the wrong place or colours, and main is minimized last, once the mini window is
  // up and has the focus.
  EXPECT_EQ(shell.operations(), (Operations{"build_window mini", "current_monitor mini", "outer_size mini",
                                            "set_position mini 1524,738", "set_theme mini light", "theme mini",
                                            "set_title_bar_colors mini light", "set_always_on_top mini true",
                                            "show mini", "set_focus mini", "minimize main"}));
  const FakeWindow mini = window("mini");
  EXPECT_EQ(mini.spec.route, "mini");
  EXPECT_EQ(mini.spec.title, "Tonwick Mini");
  EXPECT_EQ(mini.spec.width, 380);
  EXPECT_EQ(mini.spec.height, 286);
  EXPECT_FALSE(mini.spec.resizable);
  EXPECT_FALSE(mini.spec.maximizable);
  EXPECT_FALSE(mini.spec.decorations);
  EXPECT_TRUE(mini.spec.always_on_top);
  EXPECT_TRUE(mini.spec.skip_taskbar);
  EXPECT_TRUE(mini.spec.shadow);
  EXPECT_FALSE(mini.spec.visible);  // built hidden, shown once placed and themed
  EXPECT_TRUE(mini.visible);
  EXPECT_TRUE(mini.focused);
  EXPECT_TRUE(mini.always_on_top);
  EXPECT_TRUE(window("main").minimized);
}

TEST_F(MiniWindowTest, TheStoredThemeColoursTheMiniWindow) {
  with_studio([](Studio& studio) { studio.store.db.theme = "dark"; });
  open_mini();
  EXPECT_EQ(window("mini").theme_preference, ThemePreference::dark);
  EXPECT_EQ(window("mini").title_bar_colors, title_bar_colors(TitleBarScheme::dark));
}

TEST_F(MiniWindowTest, ShowAgainAfterTheWindowWasDraggedHalfOffScreenBringsItBackToTheNearestPlace) {
  open_mini();
  ASSERT_EQ(floating("hide"), "null");
  // Puts the window past the far edges. It must come back to 1540,754, the nearest place inside,
  // and not to the starting corner 1524,738, which is a margin further in.
  shell.move_by_user("mini", {1700, 900});
  shell.clear_operations();
  open_mini();
  EXPECT_EQ(window("mini").position, (PhysicalPosition{1540, 754}));
  EXPECT_TRUE(window("mini").visible);
  EXPECT_TRUE(window("main").minimized);
  // Built once: later shows only place it again.
  EXPECT_EQ(std::ranges::count(shell.operations(), std::string("build_window mini")), 0);
}

TEST_F(MiniWindowTest, ShowAgainKeepsAPositionInsideTheWorkArea) {
  open_mini();
  shell.move_by_user("mini", {200, 300});
  open_mini();
  EXPECT_EQ(window("mini").position, (PhysicalPosition{200, 300}));
}

TEST_F(MiniWindowTest, AnUnreadablePositionOfAnExistingWindowPutsItBackInTheCorner) {
  open_mini();
  shell.move_by_user("mini", {200, 300});
  // Without its present position the window cannot be moved to the nearest place, so it is treated
  // like a new one and goes to the corner with its margin.
  shell.fail_next("outer_position", "mini", "position unknown");
  open_mini();
  EXPECT_EQ(window("mini").position, (PhysicalPosition{1524, 738}));
}

class MiniWindowAtScaleOnePointFiveTest : public MiniWindowTest {
 protected:
  // At this scale the 380 x 286 window covers 570 x 429 physical pixels and the margin of 16
  // becomes 24. The corner is therefore at 2880 - 570 - 24 = 2286 and 1560 - 429 - 24 = 1107.
  MiniWindowAtScaleOnePointFiveTest() : MiniWindowTest({.shell = {.monitor = Monitor{{{0, 0}, {2880, 1560}}, 1.5}}, .jobs = {}}) {}
};

TEST_F(MiniWindowAtScaleOnePointFiveTest, TheMarginIs24PhysicalPixels) {
  open_mini();
  const FakeWindow mini = window("mini");
  const auto outer = shell.outer_size("mini");
  ASSERT_TRUE(outer);
  EXPECT_EQ(*outer, (PhysicalSize{570, 429}));
  EXPECT_EQ(2880 - (mini.position.x + 570), 24);
  EXPECT_EQ(1560 - (mini.position.y + 429), 24);
}

// Windows that start on no known monitor: the placement looks further.
class MiniWindowWithoutMonitorTest : public MiniWindowTest {
 protected:
  MiniWindowWithoutMonitorTest() : MiniWindowTest({.shell = {.monitor = std::nullopt}, .jobs = {}}) {}

  static constexpr Monitor kSecond{{{1920, 0}, {1280, 1000}}, 1.0};
  static constexpr Monitor kPrimary{{{0, 0}, {1024, 740}}, 1.0};
};

TEST_F(MiniWindowWithoutMonitorTest, FallsBackToTheMonitorOfMainThenToThePrimary) {
  shell.set_monitor("main", kSecond);
  shell.set_primary_monitor(kPrimary);
  open_mini();
  // The second monitor starts at x = 1920, so the expected place is 2804,698. Landing on the
  // primary one would give 628,438.
  EXPECT_EQ(window("mini").position, (PhysicalPosition{1920 + 1280 - 380 - 16, 1000 - 286 - 16}));

  ASSERT_EQ(floating("hide"), "null");
  shell.set_monitor("main", std::nullopt);
  // Moved far outside so that the next show has to clamp. The result has no margin, because an
  // existing window goes to the edge and not to the corner place.
  shell.move_by_user("mini", {5000, 5000});
  open_mini();
  EXPECT_EQ(window("mini").position, (PhysicalPosition{1024 - 380, 740 - 286}));
}

TEST_F(MiniWindowWithoutMonitorTest, AFailedMonitorQueryOfTheMiniWindowFallsBackToo) {
  shell.set_primary_monitor(kPrimary);
  shell.fail_next("current_monitor", "mini", "no monitor answer");
  // During a show, a failed query counts as an unknown monitor and the search goes on to the
  // primary one. A keyboard move treats the same failure as an error.
  shell.fail_next("current_monitor", "main", "no monitor answer");
  open_mini();
  EXPECT_EQ(window("mini").position, (PhysicalPosition{1024 - 380 - 16, 740 - 286 - 16}));
}

TEST_F(MiniWindowWithoutMonitorTest, NoMonitorAtAllLeavesThePositionTheSystemGave) {
  shell.set_primary_monitor(std::nullopt);
  open_mini();
  const Operations operations = shell.operations();
  EXPECT_EQ(std::ranges::count_if(operations, [](const std::string& op) { return op.starts_with("set_position"); }),
            0);
  // The size is needed for the placement alone, so it is not asked for when there is no work area
  // to place the window in.
  EXPECT_EQ(std::ranges::count(operations, std::string("outer_size mini")), 0);
  EXPECT_TRUE(window("mini").visible);
}

struct FailingStep {
  const char* name;
  // Together with the label this both arms the failure and gives the start of the entry expected
  // in the operation list.
  const char* operation;
  const char* label;
  friend void PrintTo(const FailingStep& step, std::ostream* out) { *out << step.name; }
};

class MiniWindowFailingStepTest : public MiniWindowTest, public ::testing::WithParamInterface<FailingStep> {};

// The steps run in order and stop at the first failure, whose text is the answer; earlier steps stay done.
TEST_P(MiniWindowFailingStepTest, StopsAtTheFailingStep) {
  const FailingStep& step = GetParam();
  shell.fail_next(step.operation, step.label, "window system says no");
  EXPECT_EQ(floating("show", "main"), std::unexpected(std::string("window system says no")));
  const Operations operations = shell.operations();
  ASSERT_FALSE(operations.empty());
  // The failing call is itself noted, so it must be the last entry. The comparison is by prefix
  // because some entries carry values, such as the coordinates of set_position.
  EXPECT_TRUE(operations.back().starts_with(std::string(step.operation) + " " + step.label)) << operations.back();
}

// The monitor query and the three theme calls are left out because their failures do not stop a
// show. A step added to the show that can stop it belongs in this list.
INSTANTIATE_TEST_SUITE_P(Steps, MiniWindowFailingStepTest,
                         ::testing::Values(FailingStep{"Build", "build_window", "mini"},
                                         FailingStep{"OuterSize", "outer_size", "mini"},
                                         FailingStep{"Position", "set_position", "mini"},
                                         FailingStep{"AlwaysOnTop", "set_always_on_top", "mini"},
                                         FailingStep{"Show", "show", "mini"},
                                         FailingStep{"Focus", "set_focus", "mini"},
                                         FailingStep{"MinimizeMain", "minimize", "main"}),
                         [](const ::testing::TestParamInfo<FailingStep>& info) { return std::string(info.param.name); });

TEST_F(MiniWindowTest, AWindowThatCouldNotTakeTheFocusStaysShown) {
  shell.fail_next("set_focus", "mini", "focus refused");
  EXPECT_EQ(floating("show", "main").error(), "focus refused");
  EXPECT_TRUE(window("mini").visible);
  // Focus is asked for before main is minimized, so a refusal leaves the user with both windows on
  // screen.
  EXPECT_FALSE(window("main").minimized);
}

TEST_F(MiniWindowTest, ThemeFailuresDoNotStopTheShow) {
  shell.fail_next("set_theme", "mini", "no theme");
  shell.fail_next("theme", "mini", "no theme");
  shell.fail_next("set_title_bar_colors", "mini", "no colours");
  EXPECT_EQ(floating("show", "main"), "null");
  EXPECT_TRUE(window("mini").visible);
}

TEST_F(MiniWindowTest, ShowDuringAShadowingRunIsRefusedBeforeAnyWindowWork) {
  // A reference run that exists with the stage "ready" is enough for the refusal, and no audio has
  // to play. The check comes before the window is built, which is why "mini" must not exist
  // afterwards.
  with_studio([](Studio& studio) {
    studio.reference_run.emplace();
    studio.reference_run->stage = "ready";
  });
  EXPECT_EQ(floating("show", "main"), std::unexpected(std::string("mini_reference_busy")));
  EXPECT_FALSE(shell.window_exists("mini"));
  EXPECT_TRUE(shell.operations().empty());
}

TEST_F(MiniWindowTest, APoisonedApplicationLockIsAnsweredBeforeAnyWindowWork) {
  // Showing reads the studio first, so a poisoned lock ends the request before a window is
  // touched.
  poison_application_lock();
  EXPECT_EQ(floating("show", "main"), std::unexpected(std::string("poisoned lock: another task failed inside")));
  EXPECT_FALSE(shell.window_exists("mini"));
}

TEST_F(MiniWindowTest, ShowWhileATakeRecordsFromMainMakesItAMiniTake) {
  start_main_take("hold_loop");
  ASSERT_FALSE(mini_origin());
  open_mini();
  // The running take is not restarted. It is marked as belonging to the mini window, and the
  // recorder stays in its phase.
  EXPECT_TRUE(mini_origin());
  EXPECT_EQ(recorder_phase(), Phase::recording);
}

TEST_F(MiniWindowTest, ShowWhileIdleMarksNothing) {
  open_mini();
  EXPECT_FALSE(mini_origin());
}

TEST_F(MiniWindowTest, HideFinishesAContinuousMiniTakeAndBringsMainBack) {
  ASSERT_TRUE(shell.show("main"));
  open_mini();
  // Hiding must end a take even in continuous mode. The take is stored, hence the one recording,
  // and its mini mark is cleared.
  start_mini_take("continuous");
  ASSERT_EQ(floating("hide"), "null");
  EXPECT_EQ(recorder_phase(), Phase::loop_playback);  // the studio loops a finished mini take
  EXPECT_EQ(recordings(), 1u);
  EXPECT_FALSE(mini_origin());
  EXPECT_FALSE(window("mini").visible);
  expect_main_brought_back();
}

TEST_F(MiniWindowTest, RestoreBringsMainBackAndKeepsTheMiniTakeRecording) {
  open_mini();
  start_mini_take("hold_loop");
  shell.clear_operations();
  ASSERT_EQ(floating("restore"), "null");
  // Main is brought back before the mini window is hidden, so there is a visible window at each
  // step. Unlike hide, restore leaves the take running and its mark in place.
  EXPECT_EQ(shell.operations(), (Operations{"show main", "unminimize main", "set_focus main", "hide mini"}));
  EXPECT_EQ(recorder_phase(), Phase::recording);
  EXPECT_TRUE(mini_origin());
  EXPECT_EQ(recordings(), 0u);
  EXPECT_TRUE(shell.window_exists("mini"));
}

// The background error was the news of the window the user turns from.
TEST_F(MiniWindowTest, TurningFromOneWindowToTheOtherForgetsTheBackgroundError) {
  // The error is set again before each of the two actions, since the first one has already cleared
  // it. Both ways back to main, restore and hide, are covered.
  for (const auto& [first, then] : {std::pair{"show", "restore"}, std::pair{"show", "hide"}}) {
    with_studio([](Studio& studio) { studio.background_error = "audio_input_interrupted: gone"; });
    ASSERT_EQ(floating(first, "main"), "null");
    with_studio([&](Studio& studio) { EXPECT_FALSE(studio.background_error) << first; });
    with_studio([](Studio& studio) { studio.background_error = "audio_input_interrupted: gone"; });
    ASSERT_EQ(floating(then), "null");
    with_studio([&](Studio& studio) { EXPECT_FALSE(studio.background_error) << then; });
  }
}

TEST_F(MiniWindowTest, HideWhoseTakeCannotBeFinishedLeavesBothWindowsAsTheyAre) {
  open_mini();
  start_mini_take("hold_loop");
  // Makes the recorder fail when the take is to be stopped. Hide finishes the take before it
  // touches a window, so the failure must leave the operation list empty and the user still in
  // front of the mini window.
  recorder_script->stop_result = std::unexpected(std::string("capture_lost"));
  shell.clear_operations();
  EXPECT_EQ(floating("hide"), std::unexpected(std::string("capture_lost")));
  EXPECT_TRUE(shell.operations().empty());
  EXPECT_TRUE(window("mini").visible);
  EXPECT_TRUE(window("main").minimized);
}

TEST_F(MiniWindowTest, FocusMainWindowStopsAtItsFirstFailure) {
  // Main has already been shown when this step fails; the focus is then not asked for, and the
  // text of the failure is the answer.
  shell.fail_next("unminimize", "main", "stuck minimized");
  EXPECT_EQ(focus_main_window(*context), std::unexpected(std::string("stuck minimized")));
  EXPECT_EQ(shell.operations(), (Operations{"show main", "unminimize main"}));
}

class MiniWindowWithoutMainTest : public MiniWindowTest {
 protected:
  MiniWindowWithoutMainTest() : MiniWindowTest({.shell = {.create_main = false}, .jobs = {}}) {}
};

// A missing main window counts as success, both when it is to be focused and when showing or
// hiding the mini window would minimize it or bring it back.
TEST_F(MiniWindowWithoutMainTest, WorksWithoutAMainWindow) {
  EXPECT_TRUE(focus_main_window(*context));
  open_mini();
  ASSERT_EQ(floating("hide"), "null");
  EXPECT_FALSE(window("mini").visible);
}

TEST_F(MiniWindowTest, AKeyboardMoveStepsByTheScaledStepAndStopsAtTheEdge) {
  open_mini();
  shell.move_by_user("mini", {1500, 700});
  std::vector<std::int32_t> xs;
  for (int press = 0; press < 4; ++press) {
    ASSERT_EQ(floating("right"), "null");
    xs.push_back(window("mini").position.x);
  }
  EXPECT_EQ(xs, (std::vector<std::int32_t>{1516, 1532, 1540, 1540}));
  ASSERT_EQ(floating("up"), "null");
  ASSERT_EQ(floating("left"), "null");
  // From the edge at 1540,700 one step up and one to the left give 1540 - 16 = 1524 and 700 - 16 =
  // 684.
  EXPECT_EQ(window("mini").position, (PhysicalPosition{1524, 684}));
  ASSERT_EQ(floating("down"), "null");
  EXPECT_EQ(window("mini").position, (PhysicalPosition{1524, 700}));
}

TEST_F(MiniWindowTest, TheMoveStepFollowsTheWindowsScaleAndIs16WhenItCannotBeRead) {
  open_mini();
  shell.move_by_user("mini", {500, 500});
  shell.set_scale_factor("mini", 2.0);
  ASSERT_EQ(floating("left"), "null");
  // At scale 2.0 a step is 32 pixels: 500 - 32 = 468. When the scale cannot be read the step falls
  // back to 16, which gives 452.
  EXPECT_EQ(window("mini").position.x, 468);
  shell.fail_next("scale_factor", "mini", "scale unknown");
  ASSERT_EQ(floating("left"), "null");
  EXPECT_EQ(window("mini").position.x, 452);
}

TEST_F(MiniWindowTest, AMoveWithoutAKnownMonitorIsNotClamped) {
  open_mini();
  shell.move_by_user("mini", {1540, 754});
  // With no monitor known for the window there is nothing to clamp to, so it may step from the
  // edge at 1540 to 1556. A move does not look for another monitor as a show does.
  shell.set_monitor("mini", std::nullopt);
  ASSERT_EQ(floating("right"), "null");
  EXPECT_EQ(window("mini").position, (PhysicalPosition{1556, 754}));
}

TEST_F(MiniWindowTest, AFailedMonitorQueryDuringAMoveAnswersItsTextAndDoesNotMove) {
  open_mini();
  shell.move_by_user("mini", {500, 500});
  // A query that fails is not the same as one that finds no monitor: here the move is given up and
  // the failure's text returned, so the window does not step without limits.
  shell.fail_next("current_monitor", "mini", "monitor query failed");
  EXPECT_EQ(floating("down"), std::unexpected(std::string("monitor query failed")));
  EXPECT_EQ(window("mini").position, (PhysicalPosition{500, 500}));
}

TEST_F(MiniWindowTest, DragStartsANativeMoveOfTheMiniWindow) {
  open_mini();
  EXPECT_EQ(floating("drag"), "null");
  EXPECT_EQ(window("mini").drags, 1);
  // A refusal by the window system is passed on as it stands, after the successful drag above was
  // counted.
  shell.fail_next("start_dragging", "mini", "no pointer");
  EXPECT_EQ(floating("drag"), std::unexpected(std::string("no pointer")));
}

TEST_F(MiniWindowTest, MiniOnlyActionsFromAnotherWindowAndUnknownActionsAreRefused) {
  open_mini();
  shell.clear_operations();
  // These words are valid from the mini window. From "main" they get the same answer as an unknown
  // word and must not cause a window operation.
  for (const char* action : {"up", "down", "left", "right", "drag", "hide", "restore"}) {
    EXPECT_EQ(floating(action, "main"), std::unexpected(std::string("unknown_floating_action"))) << action;
  }
  for (const char* action : {"Show", "SHOW", "", "close", "up ", "minimize"}) {
    EXPECT_EQ(floating(action, "mini"), std::unexpected(std::string("unknown_floating_action"))) << action;
  }
  EXPECT_TRUE(shell.operations().empty());
}

TEST_F(MiniWindowTest, MiniErrorCarriesTheTextIntactAndShowsTheMiniWindow) {
  open_mini();
  // Hides the mini window first, so that finding it visible at the end shows that emitting the
  // error brought it up.
  ASSERT_EQ(floating("restore"), "null");
  // Holds quotes, a line break, backslashes and a closing script tag, characters that would be
  // altered if the text were escaped or pasted into a script on its way to the event.
  const std::string text = "the device said \"no\"\nand then \\stopped\\ </script>";
  emit_mini_error(*context, text);
  EXPECT_EQ(shell.emitted(), (std::vector<EmittedEvent>{{"mini", "mini-error", text}}));
  EXPECT_TRUE(window("mini").visible);
}

// The window is not built for the sake of an error: with no mini window there is neither an event
// nor a window operation.
TEST_F(MiniWindowTest, MiniErrorWithoutAMiniWindowIsDropped) {
  emit_mini_error(*context, "nobody listens");
  EXPECT_TRUE(shell.emitted().empty());
  EXPECT_TRUE(shell.operations().empty());
}

}  // namespace
}  // namespace tonwick
