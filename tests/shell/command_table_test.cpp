/*
 * Drives the command table as a page would: a test gives a command name, JSON arguments and the
 * label of the calling window, then checks the reply or the exact error text. The cases go from
 * argument checks, answered before a command's body starts, through commands that work under the
 * studio lock, to work that is dropped or kept waiting by an open file dialog. Recorder and
 * dialogs are scripted, so a test sets their behaviour first and reads what they noted afterwards.
 * Tests about blocking hold the locks themselves or wait with a time limit, so a stuck command
 * shows up as a failed check.
 */
#include "shell/command_table.h"

#include "shell/studio_commands.h"
#include "shell/command_fixture.h"
#include "test_support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

class CommandTableTest : public CommandTest {};

// An unknown name gives an empty optional, not an error reply, so the caller can tell a command
// that is not in the table from one that failed. The near misses differ by case, a trailing space,
// a missing letter and an extra letter, so neither trimming nor prefix matching would pass.
TEST_F(CommandTableTest, NamesMatchExactlyOrAreLeftToTheShell) {
  for (const char* name : {"plugin:updater|check", "Overview", "overview ", "overvie", "overviews", ""}) {
    EXPECT_FALSE(call(name).has_value()) << name;
  }
  EXPECT_TRUE(call("overview").has_value());
}

struct ArgumentCase {
  // Becomes the suffix of the generated test's name, so it must be unique among the cases and made
  // of characters GoogleTest accepts there.
  std::string name;
  std::string command;
  Json args;
  std::string error;
};

// Uses WithParamInterface and not TestWithParam, because CommandTest already brings in
// ::testing::Test and a second copy of that base would be ambiguous.
class ArgumentErrorTest : public CommandTest, public ::testing::WithParamInterface<ArgumentCase> {};

// Answered at once on the main thread: the test holds every lock a body could want.
TEST_P(ArgumentErrorTest, IsAnsweredWithoutRunningTheBody) {
  const ArgumentCase& c = GetParam();
  // The three guards live to the end of the test. A body that took one of these locks would wait
  // for a guard that is not released before the reply is checked.
  auto pitch_monitor = state->pitch_monitor->lock();
  auto studio = state->studio.lock();
  auto mic_monitor = state->mic_monitor->lock();
  ASSERT_TRUE(pitch_monitor && studio && mic_monitor);

  // Called from "mini", so that the refusal of other windows by mini_record_action cannot stand in
  // for its argument error.
  auto reply = call_async(c.command, c.args, "mini");
  // Must be an ASSERT: on a call that is still waiting, the get() below would block without a
  // limit.
  ASSERT_EQ(reply.wait_for(10s), std::future_status::ready) << "the call waited for a lock";
  EXPECT_EQ(error_of(reply.get()), c.error);
  EXPECT_TRUE(dialogs.requests().empty());
}

// An error names the argument and the command, then the reason: missing, wrong JSON type or
// unknown variant. NameCheckedBeforeArgs has a null name and no args, and the answer is about the
// name, which fixes the order of the checks and shows that null is a wrong type rather than a
// missing argument. MissingOutputId passes an empty inputId, which counts as present. Keys are
// matched with their case, so "takeid" leaves takeId missing.
INSTANTIATE_TEST_SUITE_P(
    Commands, ArgumentErrorTest,
    ::testing::Values(
        ArgumentCase{"MissingAction", "record_action", Json::object(),
                     R"(invalid argument "action" of command "record_action": missing)"},
        ArgumentCase{"NumberAsAction", "mini_record_action", {{"action", 5}},
                     "invalid argument \"action\" of command \"mini_record_action\": invalid type: integer `5`, "
                     "expected a string"},
        ArgumentCase{"OperateWithoutArgs", "operate", {{"name", "local_settings"}},
                     R"(invalid argument "args" of command "operate": missing)"},
        ArgumentCase{"NameCheckedBeforeArgs", "operate", {{"name", nullptr}},
                     R"(invalid argument "name" of command "operate": invalid type: null, expected a string)"},
        ArgumentCase{"EnabledAsText", "set_mic_monitor", {{"enabled", "yes"}, {"inputId", ""}, {"outputId", ""}},
                     R"(invalid argument "enabled" of command "set_mic_monitor": invalid type: string "yes", )"
                     "expected a boolean"},
        ArgumentCase{"MissingOutputId", "set_mic_monitor", {{"enabled", false}, {"inputId", ""}},
                     R"(invalid argument "outputId" of command "set_mic_monitor": missing)"},
        ArgumentCase{"UnknownDirection", "test_audio_device", {{"direction", "sideways"}, {"deviceId", ""}},
                     R"(invalid argument "direction" of command "test_audio_device": unknown variant, )"
                     R"(expected "input" or "output")"},
        ArgumentCase{"PitchInputAsArray", "set_voice_pitch_monitor", {{"enabled", true}, {"inputId", Json::array()}},
                     R"(invalid argument "inputId" of command "set_voice_pitch_monitor": invalid type: sequence, )"
                     "expected a string"},
        ArgumentCase{"TakeIdWithWrongCase", "analyze_voice_pitch", {{"takeid", "x"}},
                     R"(invalid argument "takeId" of command "analyze_voice_pitch": missing)"},
        ArgumentCase{"FloatingWithoutAction", "floating_window", Json::object(),
                     R"(invalid argument "action" of command "floating_window": missing)"}),
    [](const auto& info) { return info.param.name; });

TEST_F(CommandTableTest, StudioCommandsAnswerTheStudiosJson) {
  const Json overview = answer_json(call("overview"));
  EXPECT_EQ(overview["snapshot"]["phase"], "idle");
  EXPECT_EQ(overview["theme"], "light");

  const Json live = answer_json(call("live_snapshot"));
  EXPECT_TRUE(live.contains("snapshot") && live.contains("reference") && live.contains("reference_result") &&
              live.contains("comparison_state"));

  // "jump" is a string and so gets past the argument check; it is refused later with
  // unknown_action, and the recorder must not have been called by then.
  EXPECT_EQ(error_of(call("record_action", {{"action", "jump"}})), "unknown_action");
  EXPECT_TRUE(recorder_script->calls.empty());

  const Json pressed = answer_json(call("record_action", {{"action", "press"}}));
  EXPECT_EQ(pressed["snapshot"]["phase"], "recording");
}

// An operation that answers the view answers it as the view the pages keep,
// so that the page bridge sends a page only what changed; other answers stay text.
TEST_F(CommandTableTest, OperationsAnswerTheViewAsAKeptValue) {
  const auto viewed = call("operate", {{"name", "local_settings"}, {"args", {{"theme", "dark"}}}});
  // Two layers are checked before they are dereferenced below: the optional says whether the
  // command exists, the reply inside it whether the command succeeded.
  ASSERT_TRUE(viewed && viewed->has_value());
  EXPECT_EQ((*viewed)->kind(), "studio_snapshot");
  EXPECT_EQ(answer_json(viewed)["theme"], "dark");

  const auto storage = call("operate", {{"name", "local_storage_info"}, {"args", Json::object()}});
  ASSERT_TRUE(storage && storage->has_value());
  EXPECT_EQ((*storage)->kind(), "");
  EXPECT_FALSE(answer_json(storage).contains("settings_generation"));
}

TEST_F(CommandTableTest, MiniRecordActionOnlyFromTheMiniWindow) {
  // The window label alone decides here: the same command with the same arguments is refused for
  // "main" and starts a take for "mini".
  EXPECT_EQ(error_of(call("mini_record_action", {{"action", "press"}}, "main")), "mini_window_required");
  EXPECT_TRUE(recorder_script->calls.empty());

  const Json from_mini = answer_json(call("mini_record_action", {{"action", "press"}}, "mini"));
  EXPECT_EQ(from_mini["snapshot"]["phase"], "recording");
  // Locked after the reply is in hand. The command needs this lock too, so a guard taken before
  // the call would keep it from being answered.
  auto studio = state->studio.lock();
  ASSERT_TRUE(studio.has_value());
  EXPECT_TRUE((*studio)->mini_origin);
}

TEST_F(CommandTableTest, VoicePitchLiveReadsTheRecordersEngine) {
  recorder_script->live_pitch.epoch = 3;
  recorder_script->live_pitch.sequence = 9;
  recorder_script->live_pitch.active = true;
  // Gives the background engine another epoch, so that reading the wrong engine would answer 77
  // instead of 3.
  background_script->live_pitch.epoch = 77;
  const Json pitch = answer_json(call("voice_pitch_live"));
  EXPECT_EQ(pitch["epoch"], 3);
  EXPECT_EQ(pitch["sequence"], 9);
  EXPECT_EQ(pitch["active"], true);
}

// Back to back from the page: the release must not overtake its press.
TEST_F(CommandTableTest, RecordActionsRunInArrivalOrder) {
  // Both promises stand outside the block because the callbacks refer to them and run after the
  // lock in the block is released.
  std::promise<CommandReply> press_reply;
  std::promise<CommandReply> release_reply;
  {
    auto held = state->studio.lock();  // both calls queue behind the lock
    ASSERT_TRUE(held.has_value());
    // One task makes both calls on the main thread, so the press is handed over before the release
    // and the order under test is fixed at the start.
    shell.post_to_main([&] {
      EXPECT_TRUE(invoke_command(*context, CommandCall{"record_action", {{"action", "press"}}, "main"},
                                 [&](CommandReply r) { press_reply.set_value(std::move(r)); }));
      EXPECT_TRUE(invoke_command(*context, CommandCall{"record_action", {{"action", "release"}}, "main"},
                                 [&](CommandReply r) { release_reply.set_value(std::move(r)); }));
    });
    // Drained while the lock is still held, so both calls are queued before the closing brace lets
    // the first one run. If invoke_command waited for the studio lock on the main thread, the test
    // would hang here.
    shell.drain();
  }
  const Json pressed = answer_json(press_reply.get_future().get());
  const Json released = answer_json(release_reply.get_future().get());
  EXPECT_EQ(pressed["snapshot"]["phase"], "recording");
  EXPECT_EQ(released["snapshot"]["phase"], "loop_playback");
  const auto& calls = recorder_script->calls;
  const auto started = std::ranges::find(calls, "start_recording");
  // find() gives end() for a call that was not made, and end() is below no position, so a missing
  // start_recording fails this check as well.
  EXPECT_LT(started, std::ranges::find(calls, "stop_recording"));
}

TEST_F(CommandTableTest, APoisonedApplicationLockIsAnsweredByEveryStudioCommand) {
  poison(state->studio);
  const std::string poisoned = "poisoned lock: another task failed inside";
  const std::vector<std::pair<std::string, Json>> calls = {
      {"overview", Json::object()},
      {"live_snapshot", Json::object()},
      {"record_action", {{"action", "press"}}},
      {"operate", {{"name", "local_settings"}, {"args", {{"theme", "dark"}}}}},
  };
  for (const auto& [command, args] : calls) EXPECT_EQ(error_of(call(command, args)), poisoned) << command;
  EXPECT_EQ(error_of(call("mini_record_action", {{"action", "press"}}, "mini")), poisoned);
  // This command has its own error code and does not pass on the text of the poisoned lock.
  EXPECT_EQ(error_of(call("voice_pitch_live")), "pitch_unavailable");
  // The operate call above names a theme. Draining first lets posted window work run, so an empty
  // list means that the failed call asked for no retheming.
  shell.drain();
  EXPECT_TRUE(shell.operations().empty());
}

// A pool that ends before it ran the work (the program shutting down) still answers every call.
TEST_F(CommandTableTest, EveryCallIsAnsweredWhenItsWorkIsDropped) {
  struct Case {
    std::string command;
    Json args;
    std::string error;
  };
  // The answer for dropped work depends on the command: overview gives the text of a poisoned
  // lock, the others their own "unavailable" code. A new command that runs on a pool needs such an
  // answer too, or its page would wait for a reply that does not come.
  const std::vector<Case> cases = {
      {"overview", Json::object(), "poisoned lock: another task failed inside"},
      {"voice_pitch_live", Json::object(), "pitch_unavailable"},
      {"mic_monitor_status", Json::object(), "monitor_unavailable"},
      {"analyze_voice_pitch", {{"takeId", "x"}}, "pitch_unavailable"},
      {"backup_recordings", Json::object(), "backup_unavailable"},
  };
  // Outlives the block below, because the replies are read after the pool is gone.
  std::vector<std::future<CommandReply>> replies;
  {
    // The end of this pool's scope is the event under test: destroying it drops the queued work,
    // and the dropped work must then answer its caller.
    BlockingPool stalled(BlockingPoolOptions{.max_threads = 0});  // queues work and never runs it
    // Takes its parts from the fixture's context except for studio_lane and tasks, which both go
    // to the stalled pool, so that none of the cases can run its work.
    ShellContext stopping{.state = context->state,
                          .shell = context->shell,
                          .dialogs = context->dialogs,
                          .audio_host = context->audio_host,
                          .documents_folder = context->documents_folder,
                          .studio_lane = stalled,
                          .tasks = stalled,
                          .jobs = context->jobs};
    for (const Case& c : cases) {
      // The callback shares ownership of the promise, which therefore lives on after this turn of
      // the loop. Should the callback be destroyed without being called, the promise is broken and
      // get() below throws instead of waiting for good.
      auto answer = std::make_shared<std::promise<CommandReply>>();
      replies.push_back(answer->get_future());
      ASSERT_TRUE(invoke_command(stopping, CommandCall{c.command, c.args, "main"},
                                 [answer](CommandReply reply) { answer->set_value(std::move(reply)); }));
    }
  }
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(error_of(replies[i].get()), cases[i].error) << cases[i].command;
  }
}

// A file dialog left open holds nothing up: the main thread runs windows, the
// studio lane answers the page and the recorder records.
TEST_F(CommandTableTest, AFileDialogLeftOpenHoldsNothingUp) {
  // Makes the next dialog stay open until answer_held() is called, which stops the import halfway.
  dialogs.queue_held();
  auto import = call_async("operate", {{"name", "local_import"}, {"args", Json::object()}});
  // Without this wait the calls below could be answered before the dialog opens, and the test
  // would prove nothing.
  ASSERT_TRUE(dialogs.wait_until_held(10s));

  ASSERT_TRUE(shell.hide("main").has_value());
  auto overview = call_async("overview");
  auto pressed = call_async("record_action", {{"action", "press"}});
  // The outcome is kept in a variable and checked with EXPECT, because leaving the test here would
  // skip the answer to the open dialog further down and leave the import waiting.
  const bool answered = overview.wait_for(60s) == std::future_status::ready &&
                        pressed.wait_for(60s) == std::future_status::ready;
  EXPECT_TRUE(answered) << "a studio command waited for the dialog";
  if (answered) {
    EXPECT_TRUE(overview.get().value().has_value());
    EXPECT_TRUE(pressed.get().value().has_value());
    EXPECT_EQ(recorder_phase(), Phase::recording);
  }

  // No path stands for a dialog closed without a choice. The import then succeeds with the JSON
  // text "null" and reports no error.
  ASSERT_TRUE(dialogs.answer_held(std::nullopt));
  auto imported = import.get();
  ASSERT_TRUE(imported && *imported);
  EXPECT_EQ(**imported, "null");
}

// The chosen file is imported after the dialog, under the checks of that
// moment: a take started meanwhile keeps the import out.
TEST_F(CommandTableTest, TheChosenFileIsImportedOnlyIfNothingRecordsByThen) {
  const auto wav = data_folder.path() / "chosen.wav";
  // The stream is a temporary, so the file is complete and closed at the end of this statement.
  // Both imports below use this same file, which ties the first refusal to the running take and
  // not to the contents.
  std::ofstream(wav, std::ios::binary) << testing::wav_image({}, testing::int_samples(std::vector<std::int64_t>(4800, 900), 2));
  dialogs.queue_held();
  auto import = call_async("operate", {{"name", "local_import"}, {"args", Json::object()}});
  ASSERT_TRUE(dialogs.wait_until_held(10s));
  // Started between the opening of the dialog and its answer. A check made only before the dialog
  // would find no take and let the import through.
  start_main_take("hold_loop");
  ASSERT_TRUE(dialogs.answer_held(wav));
  EXPECT_EQ(error_of(import.get()), "recording_in_progress");
  EXPECT_EQ(recordings(), 0u);

  dialogs.queue_answer(wav);
  // Ends the take by cancelling it, so the one recording counted at the end is the imported file.
  with_studio([](Studio& studio) { ASSERT_TRUE(apply_record_action(studio, "cancel")); });
  const Json view = answer_json(call("operate", {{"name", "local_import"}, {"args", Json::object()}}));
  EXPECT_TRUE(view.contains("recordings"));
  EXPECT_EQ(recordings(), 1u);
}

class ThemeAfterOperateTest : public CommandTest {
 protected:
  void SetUp() override {
    // The second window is there to show that a theme reaches more than "main". Building it leaves
    // entries in the operation list, which is why the list is cleared before the test starts.
    ASSERT_TRUE(shell.build_window(WindowSpec{.label = "mini", .route = "mini", .title = "Tonwick Mini"}));
    shell.drain();
    shell.clear_operations();
  }

  // Gives the window operations caused by a single operate call. The reply is ignored because some
  // callers pass calls that fail; drain() lets posted window work finish before the list is read,
  // and clearing it keeps the next call's list separate.
  std::vector<std::string> operations_after(const Json& name, const Json& args) {
    (void)call("operate", {{"name", name}, {"args", args}});
    shell.drain();
    auto operations = shell.operations();
    shell.clear_operations();
    return operations;
  }
};

TEST_F(ThemeAfterOperateTest, EveryWindowIsRethemedAfterATheme) {
  auto operations = operations_after("local_settings", {{"theme", "dark"}});
  for (const char* expected : {"set_theme main dark", "set_theme mini dark", "set_title_bar_colors main dark",
                               "set_title_bar_colors mini dark"}) {
    EXPECT_NE(std::ranges::find(operations, expected), operations.end()) << expected;
  }
  // The reset re-applies the stored default although it names no theme.
  operations = operations_after("local_settings_reset", Json::object());
  // The first call turned the windows dark and its list was cleared, so these "light" entries come
  // from the reset.
  EXPECT_NE(std::ranges::find(operations, "set_theme main light"), operations.end());
  EXPECT_NE(std::ranges::find(operations, "set_title_bar_colors mini light"), operations.end());
}

// Three ways to end up without retheming: a setting other than the theme, a theme value that is
// refused, and an unknown operation whose arguments name a valid theme. The last one shows that
// the arguments alone do not trigger it.
TEST_F(ThemeAfterOperateTest, NothingIsRethemedWithoutAThemeOrAfterAFailure) {
  EXPECT_TRUE(operations_after("local_settings", {{"language", "en"}}).empty());
  EXPECT_TRUE(operations_after("local_settings", {{"theme", "purple"}}).empty());  // invalid_setting
  EXPECT_TRUE(operations_after("no_such_operation", {{"theme", "dark"}}).empty());
  auto studio = state->studio.lock();
  ASSERT_TRUE(studio.has_value());
  // The refused value must not have reached the store either, while the language is the one the
  // first call asked for.
  EXPECT_EQ((*studio)->store.db.theme, "light");
  EXPECT_EQ((*studio)->store.db.language, "en");
}

}  // namespace
}  // namespace tonwick
