/*
 * Fires window events (close, focus loss and gain, page loss and return, theme change) at a fake
 * shell and checks what becomes of takes, playback, monitors, windows and title bars. A typical
 * test opens windows and starts a take, scripts a failure through recorder_script, shell.fail_next
 * or a poisoned lock, fires the event, then reads the results. Those results lie in the shell's
 * operations and emitted events, in the recorder's call log and in the Studio, which is reached
 * under its lock through with_studio. The parameterized suites hold their rules as tables, where
 * each row gives the starting state, the event and the expected outcome.
 */
#include "shell/window_events.h"

#include "shell/mini_window.h"
#include "studio/studio_tick.h"
#include "studio/tool_handler.h"
#include "test_support/eventually.h"
#include "test_support/shell_context_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <stop_token>
#include <ostream>
#include <ranges>
#include <string>
#include <vector>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

const DeviceConfig kMic{{1, 48000}, SampleFormat::f32};
const DeviceConfig kSpeakers{{2, 48000}, SampleFormat::f32};

// The fake devices are registered before they are named as defaults, and start_monitors() reuses
// their ids, so a changed id must be changed in both places.
class WindowEventsTest : public ShellContextTest {
 protected:
  WindowEventsTest() {
    audio_host->add_device({"mic.a", "Mic A", DeviceDirection::input}, kMic);
    audio_host->add_device({"out.b", "Speakers", DeviceDirection::output}, kSpeakers);
    audio_host->set_default(DeviceDirection::input, "mic.a");
    audio_host->set_default(DeviceDirection::output, "out.b");
  }

  // An ASSERT in a helper returns from the helper alone: the test is marked as failed, but its
  // body goes on after the call.
  void open_mini() { ASSERT_TRUE(open_mini_window(*context)); }

  // The mini window hidden by its "restore": a mini take goes on recording.
  void open_and_hide_mini() {
    open_mini();
    // A successful "restore" answers with the JSON text "null". The window still exists afterwards
    // and is merely invisible, which is what makes a later close of "main" end the program.
    ASSERT_EQ(floating_window(*context, "restore", "mini"), "null");
    ASSERT_FALSE(window("mini").visible);
    ASSERT_TRUE(window("main").visible);
  }

  // The microphone monitor and the pitch monitor running on the fake devices.
  void start_monitors() {
    {
      // Each lock lives to the end of its own block, so the two monitors are never held together
      // and their locks are free before the wait for the streams begins.
      auto monitor = state->mic_monitor->lock();
      ASSERT_TRUE(monitor.has_value());
      ASSERT_EQ((*monitor)->configure(true, "mic.a", "out.b"), MicMonitorStatus::on());
    }
    {
      auto monitor = state->pitch_monitor->lock();
      ASSERT_TRUE(monitor.has_value());
      ASSERT_TRUE((*monitor)->configure(true, "mic.a"));
    }
    // The count of 3 fits the two devices given to the microphone monitor plus the one given to
    // the pitch monitor. Waiting for it means that a later check for closed streams has streams to
    // look at.
    ASSERT_TRUE(eventually([&] { return audio_host->stream_count() == 3; }));
  }

  // The guard is a temporary that is gone at the end of the expression, so polling this does not
  // keep the lock from the work that stops the monitor.
  MicMonitorStatus mic_monitor_status() { return (*state->mic_monitor->lock())->status(); }

  // A stream that does not turn up or does not close within 10 seconds gives false. With no
  // streams at all the loop is skipped and the answer is true, so call this only after
  // start_monitors().
  bool every_stream_closed() {
    for (std::size_t index = 0; index < audio_host->stream_count(); ++index) {
      auto stream = audio_host->wait_for_stream(index, 10s);
      if (!stream || !stream->wait_closed(10s)) return false;
    }
    return true;
  }

  // The streams are waited for first, then the status is polled, because the stop runs in the
  // background and the status may still be on when the event has been answered.
  bool monitors_stop() {
    return every_stream_closed() && eventually([&] { return mic_monitor_status() == MicMonitorStatus::off(); });
  }

  // A complete list with a single event, so that comparing shell.emitted() with it also proves
  // that nothing else was emitted.
  std::vector<EmittedEvent> mini_errors(const std::string& text) { return {{"mini", "mini-error", text}}; }

  // Taken as a mark just before an event, so that recorder_played_since() can leave out the calls
  // made while the test was being set up.
  std::size_t recorder_calls() {
    return with_studio([&](Studio&) { return recorder_script->calls.size(); });
  }

  // Whether the recorder has started any playback since it had made `mark` calls.
  bool recorder_played_since(std::size_t mark) {
    // With a mark of 3 and a log of five calls, the last two are examined. A mark at the end of
    // the log leaves nothing to examine and gives false.
    return with_studio([&](Studio&) {
      const auto since = recorder_script->calls | std::views::drop(mark);
      return std::ranges::any_of(since, [](const std::string& call) { return call == "play_loop" || call == "play_once"; });
    });
  }

  // Turns an expected final phase into the expected answer of recorder_played_since(), so the
  // tables need no separate column for it.
  static bool plays(Phase phase) { return phase == Phase::loop_playback || phase == Phase::playback_once; }

  // An operation that is missing gets the position past the end. A missing "destroy mini" can
  // therefore never come out as earlier than "destroy main", and the order check fails as it
  // should.
  std::size_t position_of(const std::string& operation) {
    const auto operations = shell.operations();
    return static_cast<std::size_t>(std::ranges::find(operations, operation) - operations.begin());
  }
};

// --- closing "main"

TEST_F(WindowEventsTest, MainClosesWithoutAMiniWindowAndTheMonitorsStop) {
  ASSERT_TRUE(shell.show("main"));
  start_monitors();
  // The answer is prevent even though the window goes: the handler refuses the shell's own closing
  // and its follow-up work destroys the window once everything is finished.
  EXPECT_EQ(fire("main", WindowEventKind::close_requested), CloseDecision::prevent);
  EXPECT_TRUE(shell.no_windows_left());
  EXPECT_TRUE(monitors_stop());
  EXPECT_EQ(recordings(), 0u);
}

// A take of the "mini" window needs mini_window set as well, since the fixture opens that window
// only on this flag. The name also becomes the suffix of the test's name.
struct EndingTake {
  std::string name;
  std::string window;  // whose record control started the take
  std::string mode;
  bool mini_window;  // a hidden mini window is there when "main" closes
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// EndingTake; otherwise a failure prints the parameter as raw bytes.
void PrintTo(const EndingTake& take, std::ostream* out) { *out << take.name; }

class CloseEndsProgramTest : public WindowEventsTest, public ::testing::WithParamInterface<EndingTake> {
 protected:
  // The set-up stands in SetUp and not in a constructor because ASSERT macros return from the
  // function, which a constructor does not allow. The mini window is opened and hidden before the
  // take starts, so the take is already running in a hidden window when the test body begins.
  void SetUp() override {
    ASSERT_TRUE(shell.show("main"));
    if (GetParam().mini_window) open_and_hide_mini();
    if (GetParam().window == "main") {
      start_main_take(GetParam().mode);
    } else {
      start_mini_take(GetParam().mode);
    }
  }
};

// The close that ends the program saves the take being recorded, from either
// window, as if the user had stopped it, and plays nothing on the way out;
// then the mini window goes and "main" closes.
TEST_P(CloseEndsProgramTest, SavesTheTakeBeingRecordedUnplayedThenClosesBothWindows) {
  // Read once the take is running, so that only what the close makes the recorder do is judged.
  const std::size_t mark = recorder_calls();
  EXPECT_EQ(fire("main", WindowEventKind::close_requested), CloseDecision::prevent);
  EXPECT_EQ(recordings(), 1u);
  EXPECT_EQ(recorder_phase(), Phase::idle);
  EXPECT_FALSE(recorder_played_since(mark));
  EXPECT_TRUE(shell.no_windows_left());
  // The order can be checked only in the rows that have a mini window; the others have no "destroy
  // mini" among their operations.
  if (GetParam().mini_window) {
    EXPECT_LT(position_of("destroy mini"), position_of("destroy main"));
  }
  EXPECT_TRUE(shell.emitted().empty());
}

// A take that cannot be saved keeps the windows, and the page of the window
// that made it tells why (the mini window is shown for it); "main" closed once
// more then finds nothing recording and closes.
TEST_P(CloseEndsProgramTest, ATakeThatCannotBeFinishedKeepsTheWindowsAndIsToldWhereItWasMade) {
  // Quotes, a line break and backslashes are what careless escaping would change on the way to a
  // page. The text must arrive exactly as the recorder gave it.
  const std::string error = "the device said \"stop\"\nand \\left\\";
  recorder_script->stop_result = std::unexpected(error);
  EXPECT_EQ(fire("main", WindowEventKind::close_requested), CloseDecision::prevent);
  EXPECT_EQ(recordings(), 0u);
  EXPECT_TRUE(window("main").visible);
  EXPECT_FALSE(std::ranges::any_of(shell.operations(), [](const std::string& op) { return op.starts_with("destroy"); }));
  // The two windows are told by different routes: the mini page gets a "mini-error" event, while a
  // take of "main" leaves its error in studio.background_error and emits nothing.
  if (GetParam().window == "mini") {
    EXPECT_EQ(shell.emitted(), mini_errors(error));
    EXPECT_TRUE(window("mini").visible);  // shown, so that the message is seen
  } else {
    EXPECT_EQ(with_studio([](Studio& studio) { return studio.background_error; }), error);
    EXPECT_TRUE(shell.emitted().empty());
    // The second close is tried for "main" alone. In the other branch the message has made the
    // mini window visible, and with a visible mini window a close would just hide "main".
    EXPECT_EQ(fire("main", WindowEventKind::close_requested), CloseDecision::prevent);
    EXPECT_TRUE(shell.no_windows_left());
  }
}

// A take that the library cannot store is kept: the close is refused, the
// window that made the take says why and "main" offers to quit without it;
// a later close, once the take can be stored, saves it and closes.
TEST_P(CloseEndsProgramTest, ATakeTheLibraryCannotStoreKeepsTheProgramOpenUntilItIsSaved) {
  // A directory in the place of the library file makes the write fail with the system's own error,
  // whose number 21 and wording appear in the expected text. Removing the directory later is
  // enough to make saving work again.
  std::filesystem::create_directory(data_folder.path() / "library.json");
  const std::string error = "take_not_saved: Is a directory (os error 21)";
  EXPECT_EQ(fire("main", WindowEventKind::close_requested), CloseDecision::prevent);
  EXPECT_TRUE(window("main").visible);
  // The order counts in the comparison. A mini take gives "mini-error" first and then
  // "take-unsaved" for "main"; a take of "main" gives the latter alone.
  std::vector<EmittedEvent> told{{"main", "take-unsaved", error}};
  if (GetParam().window == "mini") told.insert(told.begin(), mini_errors(error).front());
  EXPECT_EQ(shell.emitted(), told);
  EXPECT_EQ(recordings(), 0u);

  std::filesystem::remove(data_folder.path() / "library.json");
  // The mini window shown for its message goes back first, as its own close button does.
  if (GetParam().window == "mini") {
    ASSERT_EQ(floating_window(*context, "restore", "mini"), "null");
  }
  // The same take is still held by the recorder, so this close saves it and the count goes from 0
  // to 1. No new recording is made in between.
  EXPECT_EQ(fire("main", WindowEventKind::close_requested), CloseDecision::prevent);
  EXPECT_EQ(recordings(), 1u);
  EXPECT_TRUE(shell.no_windows_left());
}

// Only the user's own choice in the window quits without the take: it is
// tried once more, then given up with a line on standard error saying what is
// lost, and the program ends as the close would have ended it.
TEST_P(CloseEndsProgramTest, QuittingWithoutTheTakeIsTheUsersChoice) {
  std::filesystem::create_directory(data_folder.path() / "library.json");
  EXPECT_EQ(fire("main", WindowEventKind::close_requested), CloseDecision::prevent);
  ASSERT_FALSE(shell.no_windows_left());
  // Read while the recorder still holds the clip, as the quit gives the take up and the id is
  // needed for the expected message.
  const auto id = with_studio([](Studio& studio) { return studio.recorder.clip()->id; });

  ::testing::internal::CaptureStderr();
  // settle() runs inside the capture so that a line written by background work is caught too. The
  // assertions come after the capture has ended, so that a failing one cannot return with standard
  // error still redirected.
  const auto reply = shell.call(CommandCall{"operate", {{"name", "local_quit_without_take"}, {"args", Json::object()}}, "main"});
  settle();
  const std::string said = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(reply && *reply);
  // The line carries the bare system error, without the "take_not_saved: " prefix that the event
  // to the page has in the test above.
  EXPECT_EQ(said, "Tonwick: the take " + id + " (1.0 s) is lost: it could not be saved: Is a directory (os error 21)\n");
  EXPECT_TRUE(shell.no_windows_left());
  EXPECT_EQ(recordings(), 0u);
}

// Both recording modes are crossed with three situations: a take of "main" alone, a take of "main"
// beside a hidden mini window, and a take of the mini window. Each of the four tests above runs
// for all six rows, which makes 24 tests. A mini take without a mini window is left out because it
// cannot be started that way.
INSTANTIATE_TEST_SUITE_P(
    Takes, CloseEndsProgramTest,
    ::testing::Values(EndingTake{"MainHold", "main", "hold_loop", false},
                      EndingTake{"MainContinuous", "main", "continuous", false},
                      EndingTake{"MainHoldWithHiddenMini", "main", "hold_loop", true},
                      EndingTake{"MainContinuousWithHiddenMini", "main", "continuous", true},
                      EndingTake{"MiniHold", "mini", "hold_loop", true},
                      EndingTake{"MiniContinuous", "mini", "continuous", true}),
    [](const ::testing::TestParamInfo<EndingTake>& info) { return info.param.name; });

// The monitors stop on every close of "main", even on one that leaves the program running; what
// the visible mini window changes is that "main" is hidden and not destroyed.
TEST_F(WindowEventsTest, MainOnlyHidesWhileTheMiniWindowIsShownAndTheMonitorsStop) {
  open_mini();
  start_monitors();
  EXPECT_EQ(fire("main", WindowEventKind::close_requested), CloseDecision::prevent);
  EXPECT_TRUE(monitors_stop());
  EXPECT_FALSE(window("main").visible);
  EXPECT_TRUE(window("mini").visible);
  EXPECT_FALSE(shell.no_windows_left());
}

// The mini window really is visible here, so without the failed query "main" would merely be
// hidden. That no window is left shows that the missing answer was read as hidden.
TEST_F(WindowEventsTest, AFailedVisibilityQueryCountsAsHidden) {
  open_mini();
  shell.fail_next("is_visible", "mini", "no answer");
  EXPECT_EQ(fire("main", WindowEventKind::close_requested), CloseDecision::prevent);
  EXPECT_TRUE(shell.no_windows_left());
}

// Closing "main" ends the program without waiting for the user: a file dialog
// still open is cancelled, so that nothing is imported, and both windows go.
TEST_F(WindowEventsTest, ClosingMainCancelsAnOpenFileDialog) {
  ASSERT_TRUE(shell.show("main"));
  const auto wav = data_folder.path() / "chosen.wav";
  dialogs.queue_held();
  // The import blocks until its dialog is answered, so it needs a thread of its own;
  // std::launch::async rules out a deferred run, which would start only at get().
  auto import = std::async(std::launch::async, [&] {
    return shell.call(CommandCall{"operate", {{"name", "local_import"}, {"args", Json::object()}}, "main"});
  });
  // Without this wait the close could come before the dialog is open, and there would be nothing
  // to cancel.
  ASSERT_TRUE(dialogs.wait_until_held(10s));
  EXPECT_EQ(fire("main", WindowEventKind::close_requested), CloseDecision::prevent);
  EXPECT_EQ(dialogs.dismissals(), 1);
  const auto imported = import.get();
  // The reply has two layers, and both must hold a value before the text is read: a cancelled
  // import is a success that answers "null", not an error.
  ASSERT_TRUE(imported && *imported);
  EXPECT_EQ(**imported, "null");
  EXPECT_EQ(recordings(), 0u);
  EXPECT_TRUE(shell.no_windows_left());
}

// Long work (an import's decoding, an export, a backup) watches the work stop:
// a close that ends the program stops it; one that only hides "main" does not,
// and after a close refused in the end later work runs again.
TEST_F(WindowEventsTest, AClosingProgramStopsTheLongWork) {
  ASSERT_TRUE(shell.show("main"));
  open_mini();
  // A stop token that has been stopped stays stopped, so each token is taken before the close it
  // is meant to observe. A token asked for after the close could belong to a fresh, unstopped
  // source.
  const std::stop_token while_mini_shown = state->work_stop.token();
  EXPECT_EQ(fire("main", WindowEventKind::close_requested), CloseDecision::prevent);
  EXPECT_FALSE(while_mini_shown.stop_requested());
  EXPECT_EQ(dialogs.dismissals(), 0);

  // With the mini window hidden again, the next close counts as one that ends the program. It then
  // fails because the recorder cannot finish the take.
  ASSERT_EQ(floating_window(*context, "restore", "mini"), "null");
  start_main_take("hold_loop");
  recorder_script->stop_result = std::unexpected("the device is gone");
  const std::stop_token before_refused_close = state->work_stop.token();
  EXPECT_EQ(fire("main", WindowEventKind::close_requested), CloseDecision::prevent);
  EXPECT_TRUE(before_refused_close.stop_requested());
  EXPECT_TRUE(window("main").visible);
  // The close has been refused, so work_stop must hand out an unstopped token again, while the one
  // taken before the close keeps its stop. Without the renewal, all later long work would end at
  // once.
  EXPECT_FALSE(state->work_stop.token().stop_requested());

  const std::stop_token before_close = state->work_stop.token();
  EXPECT_EQ(fire("main", WindowEventKind::close_requested), CloseDecision::prevent);
  EXPECT_TRUE(before_close.stop_requested());
  EXPECT_TRUE(shell.no_windows_left());
}

// The main thread never waits for the application lock: the handler answers
// while a command holds it, and the work follows once the lock is free.
TEST_F(WindowEventsTest, EventsAreAnsweredWhileTheApplicationLockIsHeld) {
  open_and_hide_mini();
  start_mini_take("hold_loop");
  {
    // Held to the end of the block on the very thread that fires the events, so a handler that
    // waited for this lock would hang the test.
    auto held = state->studio.lock();
    ASSERT_TRUE(held.has_value());
    // These go through shell.fire directly, and settle() is called only after the block, because
    // the follow-up work cannot finish while the lock is held.
    EXPECT_EQ(shell.fire("mini", {.kind = WindowEventKind::focus_lost}), CloseDecision::allow);
    EXPECT_EQ(shell.fire("main", {.kind = WindowEventKind::focus_gained}), CloseDecision::allow);
    EXPECT_EQ(shell.fire("main", {.kind = WindowEventKind::close_requested}), CloseDecision::prevent);
    // The close has been answered but its work is still waiting for the lock, so the window must
    // still be there.
    EXPECT_TRUE(shell.window_exists("main"));
  }
  settle();
  // Both the focus loss and the close are able to end this hold-mode take. One recording, not two,
  // shows that whichever came second found it already ended.
  EXPECT_EQ(recordings(), 1u);
  EXPECT_TRUE(shell.no_windows_left());
}

// --- closing "mini"

TEST_F(WindowEventsTest, TheMiniCloseButtonFinishesTheMiniTakeHidesItAndBringsMainBack) {
  open_mini();
  start_mini_take("hold_loop");
  // Checked beforehand so that expect_main_brought_back() proves a change and not a state that was
  // there from the start.
  ASSERT_TRUE(window("main").minimized);
  EXPECT_EQ(fire("mini", WindowEventKind::close_requested), CloseDecision::prevent);
  EXPECT_EQ(recordings(), 1u);
  EXPECT_TRUE(shell.window_exists("mini"));
  EXPECT_FALSE(window("mini").visible);
  expect_main_brought_back();
}

// The opposite of the test above: the take cannot be finished, so neither window changes and
// "main" stays minimized behind the mini window that shows the error.
TEST_F(WindowEventsTest, AMiniCloseThatCannotFinishTheTakeReportsItAndKeepsTheMiniWindow) {
  open_mini();
  start_mini_take("continuous");
  recorder_script->stop_result = std::unexpected(std::string("capture_lost"));
  EXPECT_EQ(fire("mini", WindowEventKind::close_requested), CloseDecision::prevent);
  EXPECT_EQ(shell.emitted(), mini_errors("capture_lost"));
  EXPECT_TRUE(window("mini").visible);
  EXPECT_TRUE(window("main").minimized);
}

// --- focus loss, and a lost page (the engine that ran it ended)

struct LeavingCase {
  const char* name;
  // The window that gets the event, which need not be the one that made the take. "other" stands
  // for a window that is neither "main" nor "mini", and this suite does not build it.
  const char* label;
  WindowEvent event;
  const char* mode;
  bool mini_take;
  // Whether the event ends the take. Rows that leave it running expect false here together with
  // Phase::recording.
  bool saved;
  Phase after;
  // Defined as a friend inside the struct, where GoogleTest still finds it through its argument;
  // it prints the row's name in failure messages.
  friend void PrintTo(const LeavingCase& c, std::ostream* out) { *out << c.name; }
};

class LeavingTakeTest : public WindowEventsTest, public ::testing::WithParamInterface<LeavingCase> {};

// A window's focus ends only a hold-mode take of the mini window; a lost page
// ends the hold-mode take it held with the record key, which it can no longer
// let go of. A page that comes back only after a pause leaves nothing playing
// behind it: the take is saved, and no loop starts.
TEST_P(LeavingTakeTest, EndsOnlyTheHoldModeTakeOfTheWindowLeft) {
  const LeavingCase& c = GetParam();
  open_mini();
  if (c.mini_take) {
    start_mini_take(c.mode);
  } else {
    start_main_take(c.mode);
  }
  // Makes sure that the take really belongs to the window the row names; otherwise a row that
  // expects no effect could pass for the wrong reason.
  ASSERT_EQ(mini_origin(), c.mini_take);
  const std::size_t mark = recorder_calls();
  EXPECT_EQ(fire(c.label, c.event), CloseDecision::allow);
  EXPECT_EQ(recorder_phase(), c.after);
  // The phase alone would not do: a loop that was started and then stopped also ends in
  // Phase::idle. The call log shows whether playback was ever begun.
  EXPECT_EQ(recorder_played_since(mark), plays(c.after));
  EXPECT_EQ(recordings(), c.saved ? 1u : 0u);
  EXPECT_TRUE(shell.emitted().empty());
}

constexpr WindowEvent kFocusLost{.kind = WindowEventKind::focus_lost};
constexpr WindowEvent kPageLost{.kind = WindowEventKind::page_lost};
// reload_delayed tells that the page comes back only after a pause. kPageLost leaves it unset,
// which stands for a page that returns at once.
constexpr WindowEvent kPageLostForAWhile{.kind = WindowEventKind::page_lost, .reload_delayed = true};
constexpr Phase kLoop = Phase::loop_playback;
constexpr Phase kRecording = Phase::recording;

// Follow a hold-mode take of the mini window through the rows: losing focus or a page that returns
// at once saves it and starts its loop, a page away for a while saves it and leaves the recorder
// idle, and the same events to another window leave it recording. Continuous takes go on in every
// row.
INSTANTIATE_TEST_SUITE_P(
    Cases, LeavingTakeTest,
    ::testing::Values(
        LeavingCase{"HoldModeMiniTake", "mini", kFocusLost, "hold_loop", true, true, kLoop},
        LeavingCase{"ContinuousMiniTake", "mini", kFocusLost, "continuous", true, false, kRecording},
        LeavingCase{"HoldModeTakeFromMain", "mini", kFocusLost, "hold_loop", false, false, kRecording},
        LeavingCase{"HoldModeMiniTakeMainLosesFocus", "main", kFocusLost, "hold_loop", true, false, kRecording},
        LeavingCase{"HoldModeMiniTakeOtherWindow", "other", kFocusLost, "hold_loop", true, false, kRecording},
        LeavingCase{"MainLosesThePageOfAHoldModeTake", "main", kPageLost, "hold_loop", false, true, kLoop},
        LeavingCase{"MainLosesThePageOfAContinuousTake", "main", kPageLost, "continuous", false, false, kRecording},
        LeavingCase{"MainLosesItsPageDuringAMiniTake", "main", kPageLost, "hold_loop", true, false, kRecording},
        LeavingCase{"MiniLosesThePageOfAHoldModeTake", "mini", kPageLost, "hold_loop", true, true, kLoop},
        LeavingCase{"MiniLosesThePageOfAContinuousTake", "mini", kPageLost, "continuous", true, false, kRecording},
        LeavingCase{"MiniLosesItsPageDuringATakeFromMain", "mini", kPageLost, "hold_loop", false, false, kRecording},
        LeavingCase{"OtherWindowLosesItsPage", "other", kPageLost, "hold_loop", false, false, kRecording},
        LeavingCase{"MainLosesThePageOfAHoldModeTakeForAWhile", "main", kPageLostForAWhile, "hold_loop", false, true,
                    Phase::idle},
        LeavingCase{"MainLosesThePageOfAContinuousTakeForAWhile", "main", kPageLostForAWhile, "continuous", false,
                    false, kRecording},
        LeavingCase{"MiniLosesThePageOfAHoldModeTakeForAWhile", "mini", kPageLostForAWhile, "hold_loop", true, true,
                    Phase::idle},
        LeavingCase{"MiniLosesThePageOfAContinuousTakeForAWhile", "mini", kPageLostForAWhile, "continuous", true,
                    false, kRecording},
        LeavingCase{"OtherWindowLosesItsPageForAWhile", "other", kPageLostForAWhile, "hold_loop", false, false,
                    kRecording}),
    [](const ::testing::TestParamInfo<LeavingCase>& info) { return std::string(info.param.name); });

TEST_F(WindowEventsTest, AHoldModeMiniTakeThatCannotBeFinishedOnFocusLossIsReported) {
  open_mini();
  start_mini_take("hold_loop");
  recorder_script->stop_result = std::unexpected(std::string("capture_lost"));
  fire("mini", WindowEventKind::focus_lost);
  EXPECT_EQ(shell.emitted(), mini_errors("capture_lost"));
}

// The mini window's focus loss needs the lock to look for a take, so the failure is told on its
// page. The focus loss of "main" adds nothing: the list keeps its one event.
TEST_F(WindowEventsTest, APoisonedLockOnTheMiniWindowsFocusLossIsReported) {
  open_mini();
  poison_application_lock();
  fire("mini", WindowEventKind::focus_lost);
  EXPECT_EQ(shell.emitted(), mini_errors("poisoned lock: another task failed inside"));
  fire("main", WindowEventKind::focus_lost);
  EXPECT_EQ(shell.emitted().size(), 1u);
}

// The parameter is the reload_delayed flag of the page loss, so the error must be kept in both
// cases.
class UnsavedHeldTakeTest : public WindowEventsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(UnsavedHeldTakeTest, AHeldTakeThatCannotBeSavedWhenMainLosesItsPageIsReportedToThePageThatComesBack) {
  start_main_take("hold_loop");
  recorder_script->stop_result = std::unexpected(std::string("capture_lost"));
  fire("main", {.kind = WindowEventKind::page_lost, .reload_delayed = GetParam()});
  with_studio([](Studio& studio) { EXPECT_EQ(studio.background_error, "capture_lost"); });
  EXPECT_TRUE(shell.emitted().empty());
}

INSTANTIATE_TEST_SUITE_P(Reloads, UnsavedHeldTakeTest, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return std::string(info.param ? "AfterAPause" : "AtOnce");
});

// The run is written straight into the Studio and nothing is being recorded, so the result comes
// from the handling of the run alone. Being interrupted is a result of the run, not a background
// error.
TEST_F(WindowEventsTest, ALostPageInterruptsAShadowingRunAsALostFocusDoes) {
  with_studio([&](Studio& studio) {
    studio.reference_run.emplace();
    studio.reference_run->take_id = "reference-take";
    studio.reference_run->stage = "recording";
  });
  fire("main", WindowEventKind::page_lost);
  with_studio([&](Studio& studio) {
    EXPECT_FALSE(studio.reference_run.has_value());
    ASSERT_TRUE(studio.reference_result.has_value());
    EXPECT_EQ((*studio.reference_result)["status"], "interrupted");
    EXPECT_FALSE(studio.background_error.has_value());
  });
}

// --- a page that comes back only after a pause

// What a window may have playing when its page is lost.
enum class Playing { paused_take, comparison, accompaniment, shadowing_playback };

struct PlayingCase {
  const char* name;
  const char* label;
  bool reload_delayed;
  Playing playing;
  // Whether the event must end the playback; the test compares still_playing() with its opposite.
  bool stops;
  friend void PrintTo(const PlayingCase& c, std::ostream* out) { *out << c.name; }
};

class PlayingAfterPageLossTest : public WindowEventsTest, public ::testing::WithParamInterface<PlayingCase> {
 protected:
  // Fixed ids, handed to the recorder as the result of its stop, so that the commands below can
  // name the takes.
  static constexpr const char* kTakeA = "aaaaaaaa-0000-4000-8000-000000000001";
  static constexpr const char* kTakeB = "bbbbbbbb-0000-4000-8000-000000000002";

  // A take recorded in "main" and saved, with the recorder idle again.
  void record_take(const char* id) {
    // Must be set before "release", which ends the recording and takes its clip from this result.
    // Releasing a hold-mode take starts its loop, hence the "stop" that follows.
    recorder_script->stop_result = ClipSummary{id, {0.5f}, 1000};
    start_main_take("hold_loop");
    with_studio([](Studio& studio) {
      ASSERT_TRUE(apply_record_action(studio, "release"));
      ASSERT_TRUE(apply_record_action(studio, "stop"));
    });
  }

  // The assertion sits in the lambda and ends only that; the name and the error are printed
  // because several commands share this helper.
  void call(std::string_view name, const Json& arguments) {
    with_studio([&](Studio& studio) {
      const auto answered = handle_tool(studio, name, arguments, true);
      ASSERT_TRUE(answered) << name << ": " << answered.error();
    });
  }

  // Needs both takes saved beforehand, and an idle recorder. The state set up for each value is
  // the one that still_playing() looks for, so the two switches have to be changed together.
  void start(Playing playing) {
    switch (playing) {
      case Playing::paused_take:
        call("local_play", Json{{"take_id", kTakeA}});
        call("local_pause", Json::object());
        break;
      case Playing::comparison:
        call("local_compare", Json{{"take_ids", {kTakeA, kTakeB}}});
        call("local_compare_play", Json::object());
        break;
      case Playing::accompaniment:
        // The accompaniment is chosen before the take starts. It plays in background_player while
        // the recorder itself is recording, so the recorder's phase says nothing about it.
        call("local_background", Json{{"take_id", kTakeA}});
        start_main_take("continuous");
        break;
      case Playing::shadowing_playback:
        call("local_play", Json{{"take_id", kTakeA}});
        with_studio([](Studio& studio) {
          // An ordinary playback of the take is turned into a shadowing run by adding the run by
          // hand in its "playback" stage, without going through the earlier stages.
          studio.reference_run.emplace();
          studio.reference_run->take_id = kTakeA;
          studio.reference_run->stage = "playback";
        });
        break;
    }
  }

  bool still_playing(Playing playing) {
    return with_studio([&](Studio& studio) {
      const LiveSnapshot recorder = studio.recorder.snapshot();
      switch (playing) {
        // A paused take still counts as playing: its phase stays playback_once and only the paused
        // flag is set. That is why a page lost for a while has to end it as well.
        case Playing::paused_take: return recorder.phase == Phase::playback_once && recorder.paused;
        case Playing::comparison: return studio.sequence_playing && recorder.phase == Phase::playback_once;
        case Playing::accompaniment: return studio.background_player.snapshot().phase == Phase::loop_playback;
        case Playing::shadowing_playback:
          return studio.reference_run.has_value() && recorder.phase == Phase::playback_once;
      }
      // Reached only by a value outside the enumeration, since every case above returns.
      return false;
    });
  }
};

// A page that comes back at once shows what plays, and the user can stop it
// there; a page that comes back only after a pause cannot, so what its window
// plays stops. The mini window plays only its own takes.
TEST_P(PlayingAfterPageLossTest, StopsWhatTheWindowPlaysOnlyWhenItsPageComesBackAfterAPause) {
  const PlayingCase& c = GetParam();
  record_take(kTakeA);
  record_take(kTakeB);
  start(c.playing);
  // Without this check, a playback that never started would pass every row that expects it to
  // stop.
  ASSERT_TRUE(still_playing(c.playing));
  fire(c.label, {.kind = WindowEventKind::page_lost, .reload_delayed = c.reload_delayed});
  EXPECT_EQ(still_playing(c.playing), !c.stops);
  // Just the two takes made at the start: losing the page neither removes one nor saves the
  // accompaniment row's take, which is still being recorded.
  EXPECT_EQ(recordings(), 2u);
  with_studio([](Studio& studio) { EXPECT_FALSE(studio.background_error.has_value()); });
  if (c.playing == Playing::accompaniment) {
    EXPECT_EQ(recorder_phase(), Phase::recording);  // the take goes on, without its accompaniment
  }
  if (c.stops && c.playing == Playing::shadowing_playback) {
    with_studio([](Studio& studio) { EXPECT_EQ((*studio.reference_result)["status"], "interrupted"); });
  }
}

// After a pause, a paused take stops for "main" and for "mini" alike, while a comparison, an
// accompaniment and a shadowing playback stop only when "main" loses its page. Rows with a page
// that returns at once stop nothing, and neither does the row for "other".
INSTANTIATE_TEST_SUITE_P(
    Cases, PlayingAfterPageLossTest,
    ::testing::Values(
        PlayingCase{"MainLaterPausedTake", "main", true, Playing::paused_take, true},
        PlayingCase{"MainLaterComparison", "main", true, Playing::comparison, true},
        PlayingCase{"MainLaterAccompaniment", "main", true, Playing::accompaniment, true},
        PlayingCase{"MainLaterShadowingPlayback", "main", true, Playing::shadowing_playback, true},
        PlayingCase{"MainAtOncePausedTake", "main", false, Playing::paused_take, false},
        PlayingCase{"MainAtOnceComparison", "main", false, Playing::comparison, false},
        PlayingCase{"MainAtOnceAccompaniment", "main", false, Playing::accompaniment, false},
        PlayingCase{"MainAtOnceShadowingPlayback", "main", false, Playing::shadowing_playback, false},
        PlayingCase{"MiniLaterPausedTake", "mini", true, Playing::paused_take, true},
        PlayingCase{"MiniLaterComparisonOfMain", "mini", true, Playing::comparison, false},
        PlayingCase{"MiniLaterAccompanimentOfMain", "mini", true, Playing::accompaniment, false},
        PlayingCase{"MiniLaterShadowingPlaybackOfMain", "mini", true, Playing::shadowing_playback, false},
        PlayingCase{"MiniAtOncePausedTake", "mini", false, Playing::paused_take, false},
        PlayingCase{"OtherWindowLaterPausedTake", "other", true, Playing::paused_take, false}),
    [](const ::testing::TestParamInfo<PlayingCase>& info) { return std::string(info.param.name); });

// A continuous take goes on while its window's page is away; when its input
// stops meanwhile, the program ends and saves it, but plays it back only in a
// window whose page is there to show it: elsewhere no playback starts at all.
struct InputStopsCase {
  const char* name;
  bool mini_take;
  std::vector<WindowEvent> events;  // to the take's window, before the input stops
  // Where a page can show it, a take of "main" plays once and a take of the mini window loops;
  // Phase::idle stands for a page that is away.
  Phase after;
  friend void PrintTo(const InputStopsCase& c, std::ostream* out) { *out << c.name; }
};

class InputStopsWhilePageAwayTest : public WindowEventsTest, public ::testing::WithParamInterface<InputStopsCase> {};

TEST_P(InputStopsWhilePageAwayTest, TheEndedTakeIsSavedAndPlaysOnlyWhereItIsSeen) {
  const InputStopsCase& c = GetParam();
  if (c.mini_take) {
    open_mini();
    start_mini_take("continuous");
  } else {
    start_main_take("continuous");
  }
  for (const WindowEvent& event : c.events) fire(c.mini_take ? "mini" : "main", event);
  // The page events must not have ended the continuous take; otherwise the tick below would have
  // no interrupted recording to deal with.
  ASSERT_EQ(recorder_phase(), Phase::recording);
  recorder_script->input_interruption = "audio_input_interrupted: the audio device is not available";
  const std::size_t mark = recorder_calls();
  // Called by hand so that the interruption is noticed exactly here, after the mark was taken, and
  // not at some later moment.
  with_studio([](Studio& studio) { (void)studio_tick(studio); });
  EXPECT_EQ(recorder_phase(), c.after);
  EXPECT_EQ(recorder_played_since(mark), plays(c.after));
  EXPECT_EQ(recordings(), 1u);
  with_studio([](Studio& studio) {
    // The reason is reported even though the take was saved, and in every row, whether the page is
    // there or not.
    EXPECT_EQ(studio.background_error, "audio_input_interrupted: the audio device is not available");
  });
}

constexpr WindowEvent kPageBack{.kind = WindowEventKind::page_back};

// A page lost without a delay counts as still there, so "MainPageBackAtOnce" plays although no
// page_back event is sent. After a delayed loss, playback needs that event: the same take ends
// idle without it and plays with it.
INSTANTIATE_TEST_SUITE_P(
    Cases, InputStopsWhilePageAwayTest,
    ::testing::Values(
        InputStopsCase{"MainPageThere", false, {}, Phase::playback_once},
        InputStopsCase{"MainPageBackAtOnce", false, {kPageLost}, Phase::playback_once},
        InputStopsCase{"MainPageAway", false, {kPageLostForAWhile}, Phase::idle},
        InputStopsCase{"MainPageBackAfterAPause", false, {kPageLostForAWhile, kPageBack}, Phase::playback_once},
        InputStopsCase{"MiniPageThere", true, {}, kLoop},
        InputStopsCase{"MiniPageAway", true, {kPageLostForAWhile}, Phase::idle},
        InputStopsCase{"MiniPageBackAfterAPause", true, {kPageLostForAWhile, kPageBack}, kLoop}),
    [](const ::testing::TestParamInfo<InputStopsCase>& info) { return std::string(info.param.name); });

struct ShadowingCase {
  const char* label;
  const char* stage;
  bool interrupted;
  friend void PrintTo(const ShadowingCase& c, std::ostream* out) { *out << c.label << " in " << c.stage; }
};

class FocusLossShadowingTest : public WindowEventsTest, public ::testing::WithParamInterface<ShadowingCase> {};

// The window does not matter here, as the rows for "other" show; what decides is the stage. A run
// that is left alone must also have no result yet.
TEST_P(FocusLossShadowingTest, AShadowingRunIsInterruptedOutsideItsPlaybackStage) {
  const ShadowingCase& c = GetParam();
  with_studio([&](Studio& studio) {
    studio.reference_run.emplace();
    studio.reference_run->take_id = "reference-take";
    studio.reference_run->stage = c.stage;
  });
  fire(c.label, WindowEventKind::focus_lost);
  with_studio([&](Studio& studio) {
    EXPECT_EQ(studio.reference_run.has_value(), !c.interrupted);
    if (c.interrupted) {
      ASSERT_TRUE(studio.reference_result.has_value());
      EXPECT_EQ((*studio.reference_result)["status"], "interrupted");
    } else {
      EXPECT_FALSE(studio.reference_result.has_value());
    }
  });
}

// The stages "ready", "reference" and "recording" are interrupted and "playback" goes on. A page
// lost for a while is stricter: it ends the playback stage of "main" too.
INSTANTIATE_TEST_SUITE_P(Cases, FocusLossShadowingTest,
                         ::testing::Values(ShadowingCase{"main", "ready", true}, ShadowingCase{"mini", "ready", true},
                                         ShadowingCase{"other", "ready", true},
                                         ShadowingCase{"main", "reference", true},
                                         ShadowingCase{"main", "recording", true},
                                         ShadowingCase{"main", "playback", false},
                                         ShadowingCase{"mini", "playback", false}),
                         [](const ::testing::TestParamInfo<ShadowingCase>& info) {
                           // Joined with an underscore, as in "main_ready", because GoogleTest
                           // allows no spaces in test names; the text that PrintTo writes would
                           // not do.
                           return std::string(info.param.label) + "_" + info.param.stage;
                         });

// --- title-bar colours

struct RecolourCase {
  const char* name;
  const char* stored_theme;
  WindowThemeKind desktop_theme;  // what the desktop shows before the event
  WindowEvent event;
  TitleBarScheme expected;
  friend void PrintTo(const RecolourCase& c, std::ostream* out) { *out << c.name; }
};

class RecolourTest : public WindowEventsTest, public ::testing::WithParamInterface<RecolourCase> {};

TEST_P(RecolourTest, TheTitleBarFollowsTheStoredTheme) {
  const RecolourCase& c = GetParam();
  // Changes the stored theme in memory only; the desktop's theme is set separately, so that a row
  // can make the two disagree.
  with_studio([&](Studio& studio) { studio.store.db.theme = c.stored_theme; });
  shell.set_system_theme(c.desktop_theme);
  fire("main", c.event);
  EXPECT_EQ(window("main").title_bar_colors, title_bar_colors(c.expected));
}

constexpr WindowEvent kFocusGained{.kind = WindowEventKind::focus_gained};
// The event brings the new theme along, while kFocusGained carries none and leaves the handler to
// ask the window.
constexpr WindowEvent kTurnedDark{.kind = WindowEventKind::theme_changed, .system_theme = WindowThemeKind::dark};
constexpr WindowEvent kTurnedLight{.kind = WindowEventKind::theme_changed, .system_theme = WindowThemeKind::light};

// A stored "dark" or "light" wins over the desktop, and "system" follows it. The match is by exact
// case: "Dark" on a light desktop gives the light colours, where "dark" gives the dark ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecolourTest,
    ::testing::Values(
        // A theme change carries the desktop's new theme, which counts whatever the window says.
        RecolourCase{"SystemFollowsTheDesktopTurningDark", "system", WindowThemeKind::light, kTurnedDark,
                     TitleBarScheme::dark},
        RecolourCase{"SystemFollowsTheDesktopTurningLight", "system", WindowThemeKind::dark, kTurnedLight,
                     TitleBarScheme::light},
        RecolourCase{"StoredDarkStaysDark", "dark", WindowThemeKind::light, kTurnedLight, TitleBarScheme::dark},
        RecolourCase{"StoredLightStaysLight", "light", WindowThemeKind::dark, kTurnedDark, TitleBarScheme::light},
        // A focus gain asks the window for the theme it shows.
        RecolourCase{"FocusWithSystemOnADarkDesktop", "system", WindowThemeKind::dark, kFocusGained,
                     TitleBarScheme::dark},
        RecolourCase{"FocusWithCapitalDarkOnALightDesktop", "Dark", WindowThemeKind::light, kFocusGained,
                     TitleBarScheme::light},
        RecolourCase{"FocusWithStoredDarkOnALightDesktop", "dark", WindowThemeKind::light, kFocusGained,
                     TitleBarScheme::dark}),
    [](const ::testing::TestParamInfo<RecolourCase>& info) { return std::string(info.param.name); });

// The desktop is dark, so the light colours can come only from the failed query and not from a
// theme that was really read.
TEST_F(WindowEventsTest, AFailedThemeQueryCountsAsLight) {
  with_studio([](Studio& studio) { studio.store.db.theme = "system"; });
  shell.set_system_theme(WindowThemeKind::dark);
  shell.fail_next("theme", "main", "no theme");
  fire("main", kFocusGained);
  EXPECT_EQ(window("main").title_bar_colors, title_bar_colors(TitleBarScheme::light));
}

// Without the lock the stored theme cannot be read, so no colours are set at all. Unlike the mini
// window's focus loss, this failure is told to no page.
TEST_F(WindowEventsTest, APoisonedLockLeavesTheTitleBarAsItIs) {
  poison_application_lock();
  fire("main", kFocusGained);
  fire("main", kTurnedDark);
  EXPECT_FALSE(window("main").title_bar_colors.has_value());
  EXPECT_TRUE(shell.emitted().empty());
}

// --- other windows

TEST_F(WindowEventsTest, WindowsOtherThanMainAndMiniOnlyTakePartInTheFocusAndThemeRules) {
  open_and_hide_mini();
  start_mini_take("hold_loop");
  with_studio([](Studio& studio) { studio.store.db.theme = "system"; });
  ASSERT_TRUE(shell.build_window({.label = "other", .route = "other", .title = "Other"}));
  // Drops the operations of the set-up, which do name "main" and "mini", so that the loop below
  // sees only what the events to "other" caused.
  shell.clear_operations();

  fire("other", kTurnedDark);
  EXPECT_EQ(window("other").title_bar_colors, title_bar_colors(TitleBarScheme::dark));
  // Here the answer is allow, so the shell closes the window itself and no follow-up work has to
  // destroy it.
  EXPECT_EQ(fire("other", WindowEventKind::close_requested), CloseDecision::allow);
  EXPECT_FALSE(shell.window_exists("other"));  // closed like any window

  for (const std::string& operation : shell.operations()) {
    // An operation ends in the window it acts on, as in "destroy main", so the leading blank
    // matches the label as a word of its own.
    EXPECT_EQ(operation.find(" main"), std::string::npos) << operation;
    EXPECT_EQ(operation.find(" mini"), std::string::npos) << operation;
  }
  // A hidden mini window with a hold-mode take is the state most easily disturbed, so it must come
  // through the other window's theme change and close untouched.
  EXPECT_EQ(recorder_phase(), Phase::recording);
  EXPECT_TRUE(mini_origin());
}

// --- the monitors' stop

TEST_F(WindowEventsTest, APoisonedPitchMonitorLockStillLetsTheMicrophoneMonitorStop) {
  start_monitors();
  poison(*state->pitch_monitor);
  // Called directly and not through a close, so that nothing but the stopping of the monitors is
  // tested.
  stop_monitors_in_background(*context);
  // Waits for the microphone monitor's status alone. monitors_stop() would also demand that the
  // pitch monitor's stream closes, which this test does not expect behind a poisoned lock.
  EXPECT_TRUE(eventually([&] { return mic_monitor_status() == MicMonitorStatus::off(); }));
}

}  // namespace
}  // namespace tonwick
