/*
 * Runs the whole Application on a fake desktop shell, fake audio and a temporary data folder.
 * Tests go through the entrances the real program has: launch arguments, the shell's command and
 * window handlers, bridge requests through the data folder, and a second launch. Results are read
 * from the shell's operation log, the window states and the bridge's status file. The bridge and
 * the tasks run on other threads, so tests wait with eventually() and call drain() to run window
 * work posted for the main thread.
 */
#include "shell/application.h"

#include "platform/audio/fake_host.h"
#include "platform/shell/fake_desktop_shell.h"
#include "test_support/bridge_host.h"
#include "test_support/eventually.h"
#include "test_support/param_names.h"
#include "test_support/temp_folder.h"
#include "transport/bridge_client.h"
#include "transport/bridge_protocol.h"
#include "util/atomic_file.h"
#include "util/json_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <stop_token>
#include <string>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

const std::string kProgram = "/opt/tonwick/Tonwick";

class ApplicationTest : public ::testing::Test {
 protected:
  std::expected<std::unique_ptr<Application>, std::string> setup(const std::vector<std::string>& arguments) {
    ApplicationServices services{
        .shell = shell,
        .dialogs = desktop.dialogs,
        .opener = desktop.opener,
        .audio_host = std::make_shared<FakeAudioHost>(),
        // The recorder's engine object is made first, then the background player's.
        .make_backend = [this, made = std::size_t{0}]() mutable {
          // The counter lives in the lambda and goes up with each backend made. The first gets
          // recorder_script and later ones get a fresh script, so the calls in recorder_script are
          // the recorder's alone.
          return std::make_unique<FakeBackend>(made++ == 0 ? recorder_script : std::make_shared<FakeBackendScript>());
        },
        .documents_folder = documents_folder,
    };
    // The services take a copy of documents_folder, so a test must replace that function before it
    // starts the application.
    return Application::setup(std::move(services), data(), arguments);
  }

  // Setup that must succeed, with the handlers registered as the program does.
  std::unique_ptr<Application> start(const std::vector<std::string>& arguments) {
    auto application = setup(arguments);
    if (!application) {
      ADD_FAILURE() << application.error();
      return nullptr;
    }
    // Setup does not register the handlers, so without this step shell.call() and shell.fire()
    // would not reach the application.
    shell.set_handlers((*application)->handlers());
    return std::move(*application);
  }

  void write_library(const std::string& text) {
    // The data folder is a subfolder of the temporary one and does not exist until something
    // creates it.
    fs::create_directories(data());
    ASSERT_TRUE(write_file_atomic(data() / "library.json", text));
  }

  // A command call as the page of "main" makes it, answered through the shell's main thread.
  CommandReply command(std::string name, Json args = Json::object()) {
    auto reply = shell.call({.command = std::move(name), .args = std::move(args), .window_label = "main"});
    // Keeps apart a command that nobody handled, which has no reply at all, and a handled command
    // whose reply is an error.
    if (!reply) return std::unexpected(std::string("not handled"));
    return std::move(*reply);
  }

  fs::path data() const { return base_.path() / "Tonwick"; }
  fs::path status_file() const { return bridge_dir(data()) / kStatusFileName; }

  // Index of the first operation `text`, or the number of operations when none.
  std::size_t position_of(const std::string& text) const {
    const auto operations = shell.operations();
    // A missing operation gives the size of the list, which is greater than any real index. An
    // order check must therefore first make sure that the later operation is present.
    return static_cast<std::size_t>(std::ranges::find(operations, text) - operations.begin());
  }

  static void poison(ApplicationLock& application_lock) {
    // The throw unwinds through the held guard and so poisons the lock, as a failing command
    // would.
    try {
      auto studio = application_lock.lock();
      throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
  }

 private:
  // Declared first and so destroyed last, after the shell and desktop that a test may have used
  // with files in it.
  TempFolder base_;

 protected:
  FakeDesktopShell shell;
  HeadlessDesktop desktop;
  std::shared_ptr<FakeBackendScript> recorder_script = std::make_shared<FakeBackendScript>();
  std::function<std::optional<fs::path>()> documents_folder = [] { return std::optional<fs::path>(); };
};

TEST_F(ApplicationTest, TheStoredThemeIsOnMainBeforeItIsFirstShown) {
  write_library(R"({"schema":1,"theme":"dark"})");
  auto application = start({kProgram});
  ASSERT_TRUE(application);
  const std::size_t shown = position_of("show main");
  // Needed for the two comparisons below: with "show main" known to be present, a missing theme
  // operation gives a larger index and fails them.
  ASSERT_LT(shown, shell.operations().size());
  EXPECT_LT(position_of("set_theme main dark"), shown);
  EXPECT_LT(position_of("set_title_bar_colors main dark"), shown);
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_EQ(shell.window("main")->theme_preference, ThemePreference::dark);
}

struct LaunchCase {
  const char* name;
  std::vector<std::string> arguments;
  bool main_shown;
};

class LaunchArgumentTest : public ApplicationTest, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(LaunchArgumentTest, OnlyTheExactMcpLaunchArgumentKeepsMainHidden) {
  auto application = start(GetParam().arguments);
  ASSERT_TRUE(application);
  EXPECT_EQ(shell.window("main")->visible, GetParam().main_shown);
  // The log is checked besides the window's state, because a window shown briefly and hidden again
  // would end up hidden as well.
  EXPECT_EQ(position_of("show main") < shell.operations().size(), GetParam().main_shown);
  // The bridge runs in both start modes.
  EXPECT_TRUE(eventually([&] { return fs::exists(status_file()); }));
}

// An argument counts when it equals the flag exactly, wherever it stands, even as the program path
// in first place. A value, other case or a trailing space makes it a different argument, and
// "main" is shown.
INSTANTIATE_TEST_SUITE_P(
    Arguments, LaunchArgumentTest,
    ::testing::Values(LaunchCase{"exact", {kProgram, "--mcp-launch"}, false},
                    LaunchCase{"exact after others", {kProgram, "--verbose", "--mcp-launch"}, false},
                    LaunchCase{"as the program path", {"--mcp-launch"}, false},
                    LaunchCase{"with a value", {kProgram, "--mcp-launch=1"}, true},
                    LaunchCase{"upper case", {kProgram, "--MCP-LAUNCH"}, true},
                    LaunchCase{"with a trailing space", {kProgram, "--mcp-launch "}, true},
                    LaunchCase{"absent", {kProgram}, true}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return words_name(info.param.name, 5); });

struct FailedSetupCase {
  const char* name;
  // Runs before setup and puts the data folder into the state that must make setup fail.
  std::function<void(const fs::path& data)> prepare;
  std::string error;
};

class FailedSetupTest : public ApplicationTest, public ::testing::WithParamInterface<FailedSetupCase> {};

TEST_P(FailedSetupTest, EndsWithTheErrorAndPublishesNoStatus) {
  GetParam().prepare(data());
  const auto application = setup({kProgram});
  ASSERT_FALSE(application);
  EXPECT_EQ(application.error(), GetParam().error);
  EXPECT_FALSE(fs::exists(status_file()));
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FailedSetupTest,
    ::testing::Values(FailedSetupCase{"unsupported library version",
                                    [](const fs::path& data) {
                                      fs::create_directories(data);
                                      ASSERT_TRUE(write_file_atomic(data / "library.json", R"({"schema":2})"));
                                    },
                                    "unsupported_library_version"},
                    FailedSetupCase{"bridge folder is a file",
                                    [](const fs::path& data) {
                                      fs::create_directories(data);
                                      // With a plain file where the bridge folder belongs, the
                                      // folder cannot be used, and setup passes on the system's
                                      // error text. On Linux, 20 is the number for "not a
                                      // directory".
                                      ASSERT_TRUE(write_file_atomic(bridge_dir(data), "not a folder"));
                                    },
                                    "Not a directory (os error 20)"}),
    [](const ::testing::TestParamInfo<FailedSetupCase>& info) { return words_name(info.param.name, 5); });

TEST_F(ApplicationTest, AnUnreadableLibraryShowsNoWindow) {
  write_library(R"({"schema":2})");
  ASSERT_FALSE(setup({kProgram}));
  // The library is read before any window operation, so a failed start leaves not even a theme
  // change in the log.
  EXPECT_EQ(shell.operations(), std::vector<std::string>{});
  EXPECT_FALSE(shell.window("main")->visible);
}

TEST_F(ApplicationTest, TheBridgeThreadServesAndBringsMainForwardAfterLaunchApp) {
  write_library(R"({"schema":1,"permissions":{"enabled":true}})");
  auto application = start({kProgram, "--mcp-launch"});
  ASSERT_TRUE(application);
  ASSERT_TRUE(eventually([&] { return read_bridge_status(data()).has_value(); }));
  // Shows that the published status belongs to this application's bridge and is not some leftover.
  EXPECT_EQ(read_bridge_status(data())->at("token"), application->bridge().token);

  // An argument the tool does not know makes the request fail, and a failed launch_app must not
  // bring the window forward.
  const auto failed = bridge_request(data(), "launch_app", Json{{"unexpected", 1}}, {});
  ASSERT_FALSE(failed);
  // Runs whatever was posted before looking at the window. Otherwise the check below would pass
  // merely because posted work had not run yet.
  shell.drain();
  EXPECT_FALSE(shell.window("main")->visible);

  const auto launched = bridge_request(data(), "launch_app", Json::object(), {});
  ASSERT_TRUE(launched) << launched.error();
  EXPECT_EQ(launched->at("available"), true);
  shell.drain();  // the pass posted the window operations before it wrote the answer
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_TRUE(shell.window("main")->focused);
  // The order matters: a hidden window cannot take the focus, as the failed show in
  // ASecondLaunchIgnoresAFailedShowAndAMissingMain demonstrates.
  EXPECT_LT(position_of("show main"), position_of("set_focus main"));
}

TEST_F(ApplicationTest, APoisonedApplicationLockEndsTheBridgeThread) {
  auto application = start({kProgram, "--mcp-launch"});
  ASSERT_TRUE(application);
  ASSERT_TRUE(eventually([&] { return fs::exists(status_file()); }));
  EXPECT_TRUE(application->bridge_serving());
  poison(application->state().studio);
  // Wait for the thread to leave its loop before removing the file, since a pass still running
  // could write it again.
  ASSERT_TRUE(eventually([&] { return !application->bridge_serving(); }));
  fs::remove(status_file());
  EXPECT_FALSE(fs::exists(status_file()));
}

TEST_F(ApplicationTest, APassThatThrowsEndsOnlyTheBridgeAndTheTakeGoesOn) {
  write_library(R"({"schema":1,"permissions":{"enabled":true}})");
  auto application = start({kProgram});
  ASSERT_TRUE(application);
  ASSERT_TRUE(eventually([&] { return read_bridge_status(data()).has_value(); }));
  // Selects the hold mode first; the press that follows then starts a take on the recorder's
  // backend.
  ASSERT_TRUE(command("record_action", {{"action", "hold_loop"}}));
  ASSERT_TRUE(command("record_action", {{"action", "press"}}));
  {
    // The block ends before the request is made. The pass needs this lock, so holding it any
    // longer would keep the bridge from answering.
    auto held = application->state().studio.lock();  // the bridge reads the script under the same lock
    recorder_script->meter_failure = "engine fault";
  }

  // get_status reads the live meter of the take being recorded: its pass throws.
  std::stop_source give_up;
  // Sent from another thread, because the pass throws before it writes an answer and the request
  // would go on waiting. The stop token ends that wait once the bridge is known to be down.
  auto exchange = std::async(std::launch::async, [&] {
    return bridge_request(data(), "get_status", Json::object(), give_up.get_token());
  });
  ASSERT_TRUE(eventually([&] { return !application->bridge_serving(); }));
  give_up.request_stop();
  EXPECT_FALSE(exchange.get());
  // The exception left the pass while it held the application lock, which poisoned it.
  EXPECT_TRUE(application->state().studio.poisoned());

  // The program serves on: the studio's commands answer that a holder failed, the others as ever.
  EXPECT_EQ(command("overview"), std::unexpected(std::string(kPoisonedLockError)));
  // The microphone monitor has a lock of its own, so its command still works after the studio's
  // lock is lost.
  const auto monitor = command("mic_monitor_status");
  EXPECT_TRUE(monitor) << monitor.error();
  // Nothing stopped the take.
  EXPECT_EQ(std::ranges::count(recorder_script->calls, "start_recording"), 1);
  EXPECT_EQ(std::ranges::count(recorder_script->calls, "stop_recording"), 0);
}

// Holds every caller until it is opened, counting those that wait.
class Gate {
 public:
  void pass() {
    std::unique_lock lock(mutex_);
    // Counts arrivals and is not lowered when a caller leaves, so wait_for_waiting() cannot miss
    // one.
    ++waiting_;
    // Callers held at the gate and the test waiting for a count share one condition variable, so
    // all are woken and each checks its own condition again.
    changed_.notify_all();
    // Once the gate is open the condition is true at once, so later callers pass without blocking.
    changed_.wait(lock, [&] { return open_; });
  }
  void wait_for_waiting(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return waiting_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t waiting_ = 0;
  bool open_ = false;
};

// Tasks still running when the application goes finish with the context they use still there.
TEST_F(ApplicationTest, TasksRunningAtTheEndFinishBeforeWhatTheyUseGoes) {
  // Shared with the callbacks, since they use the gate from task threads and during the
  // application's destruction.
  auto gate = std::make_shared<Gate>();
  // The context keeps this function; called after the gate, it reads what it holds.
  documents_folder = [gate, documents = fs::path("/home/user/Documents")] {
    gate->pass();
    // The path is a captured value, read after the wait. If the function had been destroyed in the
    // meantime, this would read freed memory.
    return std::optional<fs::path>(documents);
  };
  auto application = start({kProgram});
  ASSERT_TRUE(application);
  const ShellHandlers handlers = application->handlers();
  const auto call = [&](std::string name, CommandReplyFn reply) {
    ASSERT_TRUE(handlers.command({.command = std::move(name), .args = Json::object(), .window_label = "main"},
                                 std::move(reply)));
  };

  // Every task thread waits in a backup for the folder picker's start folder.
  const std::size_t task_threads = BlockingPoolOptions{}.max_threads;
  auto backups_answered = std::make_shared<std::atomic<std::size_t>>(0);
  for (std::size_t i = 0; i < task_threads; ++i) {
    call("backup_recordings", [backups_answered](CommandReply reply) {
      // Counts successful answers only, so a backup cut short with an error would leave the total
      // too low.
      if (reply && *reply == "null") ++*backups_answered;  // the picker was cancelled
    });
  }
  // All threads must be held before the next command is sent; with one still free, that command
  // would run at once instead of queueing.
  gate->wait_for_waiting(task_threads);
  // One more task has to queue. The application drops it when it goes, and its
  // answer lets the backups go on while the application is being destroyed.
  call("mic_monitor_status", [gate](CommandReply) { gate->open(); });

  // Destruction drops the queued task, the reply to it opens the gate, the held backups finish,
  // and only then may reset() return. An application that waited for its threads before dropping
  // the queue would hang here.
  application.reset();
  // Read straight after reset() without eventually(), which proves that destruction waited for
  // every backup.
  EXPECT_EQ(backups_answered->load(), task_threads);
}

TEST_F(ApplicationTest, TheShellsHandlersReachTheCommandTableAndTheWindowEvents) {
  auto application = start({kProgram});
  ASSERT_TRUE(application);
  const auto overview = shell.call({.command = "overview", .args = Json::object(), .window_label = "main"});
  ASSERT_TRUE(overview && *overview) << (overview ? overview->error() : "not handled");
  EXPECT_EQ(parse_json((*overview)->text())->at("app_version"), "0.7.0");
  // The empty result means that the command table does not know the name, unlike a known command
  // that answers with an error.
  EXPECT_FALSE(shell.call({.command = "plugin:app|version", .args = Json::object(), .window_label = "main"}));

  // Without the mini window, closing "main" ends the program: once a take that
  // may be recording is saved, the program's last window goes.
  EXPECT_EQ(shell.fire("main", {.kind = WindowEventKind::close_requested}), CloseDecision::prevent);
  // Saving happens away from the main thread and the closing is posted back to it, so each attempt
  // drains the shell before it looks.
  EXPECT_TRUE(eventually([&] {
    shell.drain();
    return shell.no_windows_left();
  }));
}

struct SecondLaunchCase {
  const char* name;
  std::vector<std::string> arguments;
  bool main_minimized_before;
  std::vector<std::string> operations;
};

class SecondLaunchTest : public ApplicationTest, public ::testing::WithParamInterface<SecondLaunchCase> {};

TEST_P(SecondLaunchTest, ShowsAndFocusesMainUnlessStartedByTheServer) {
  // Starts hidden, so that "main" becoming visible can be due to nothing but the second launch.
  auto application = start({kProgram, "--mcp-launch"});
  ASSERT_TRUE(application);
  if (GetParam().main_minimized_before) {
    ASSERT_TRUE(shell.minimize("main"));
  }
  // Removes the operations of the start and of minimizing, leaving those of the second launch to
  // compare.
  shell.clear_operations();

  shell.second_launch(GetParam().arguments);
  EXPECT_EQ(shell.operations(), GetParam().operations);
  // Derived from the expected operations: an empty list means that the window must stay hidden.
  const bool shown = !GetParam().operations.empty();
  EXPECT_EQ(shell.window("main")->visible, shown);
  // A minimized "main" stays minimized, and so without the focus.
  EXPECT_EQ(shell.window("main")->focused, shown && !GetParam().main_minimized_before);
  EXPECT_EQ(shell.window("main")->minimized, GetParam().main_minimized_before);
}

const std::vector<std::string> kShowAndFocus = {"show main", "set_focus main"};

INSTANTIATE_TEST_SUITE_P(
    Launches, SecondLaunchTest,
    ::testing::Values(SecondLaunchCase{"by the server", {kProgram, "--mcp-launch"}, false, {}},
                    SecondLaunchCase{"by the server among others", {kProgram, "x", "--mcp-launch"}, false, {}},
                    SecondLaunchCase{"by the user", {kProgram}, false, kShowAndFocus},
                    SecondLaunchCase{"with a value", {kProgram, "--mcp-launch=1"}, false, kShowAndFocus},
                    SecondLaunchCase{"by the user while minimized", {kProgram}, true, kShowAndFocus},
                    SecondLaunchCase{"by the server while minimized", {kProgram, "--mcp-launch"}, true, {}}),
    [](const ::testing::TestParamInfo<SecondLaunchCase>& info) { return words_name(info.param.name, 6); });

TEST_F(ApplicationTest, ASecondLaunchIgnoresAFailedShowAndAMissingMain) {
  shell.fail_next("show", "main", "no display");
  single_instance_callback(shell, {kProgram});
  // The log holds attempts, failed ones included. The focus is still requested after the failed
  // show, so one error does not cut the sequence short.
  EXPECT_EQ(shell.operations(), kShowAndFocus);
  EXPECT_FALSE(shell.window("main")->focused);  // still hidden

  FakeDesktopShell without_main({.create_main = false});
  single_instance_callback(without_main, {kProgram});
  // Without a "main" window the callback returns before it tries any operation.
  EXPECT_EQ(without_main.operations(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tonwick
