#pragma once

#include "platform/audio/fake_host.h"
#include "platform/dialogs/fake_dialogs.h"
#include "platform/opener/fake_opener.h"
#include "platform/shell/fake_desktop_shell.h"
#include "shell/command_table.h"
#include "shell/shell_context.h"
#include "shell/window_events.h"
#include "studio/mini_actions.h"
#include "studio/studio.h"
#include "test_support/fake_backend.h"
#include "test_support/manual_clock.h"
#include "test_support/temp_folder.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tonwick {

struct ShellFixtureOptions {
  FakeShellOptions shell;
  BlockingPoolOptions jobs;
};

// The application shell without a screen, wired as the program wires it: the
// real studio and library on a fresh data folder with scripted engines, a fake
// device layer, fake dialogs, a fake desktop shell whose window events and
// command calls go to on_window_event and invoke_command, and the three pools.
class ShellContextTest : public ::testing::Test {
 protected:
  explicit ShellContextTest(ShellFixtureOptions options = {})
      : shell(std::move(options.shell)), jobs(options.jobs) {
    std::shared_ptr<FakeBackendScript> scripts[] = {recorder_script, background_script};
    std::size_t made = 0;
    auto studio = open_studio(
        data_folder.path(), [&] { return std::make_unique<FakeBackend>(scripts[made++]); }, {opener},
        clock);
    if (!studio) {
      ADD_FAILURE() << studio.error();
      return;
    }
    state = std::make_unique<AppState>(std::move(*studio), audio_host);
    context = std::make_unique<ShellContext>(ShellContext{.state = *state,
                                                          .shell = shell,
                                                          .dialogs = dialogs,
                                                          .audio_host = audio_host,
                                                          .documents_folder = [this] { return documents; },
                                                          .studio_lane = studio_lane,
                                                          .tasks = tasks,
                                                          .jobs = jobs});
    shell.set_handlers({.window_event = [this](std::string_view label, const WindowEvent& event) {
                          return on_window_event(*context, label, event);
                        },
                        .second_instance = {},
                        .command = [this](CommandCall call, CommandReplyFn reply) {
                          return invoke_command(*context, std::move(call), std::move(reply));
                        }});
  }

  // No event reaches the context once the test is over; the pools end before the context and the state.
  ~ShellContextTest() override {
    shell.set_handlers({});
    shell.drain();
  }

  // Waits until the studio lane and the shell's main thread have done everything handed to them so far.
  void settle() {
    (void)studio_lane.submit([] {}).wait();
    shell.drain();
    (void)studio_lane.submit([] {}).wait();
  }

  // A window event as the shell delivers it, and everything it handed on.
  CloseDecision fire(std::string_view label, WindowEvent event) {
    const CloseDecision decision = shell.fire(label, event);
    settle();
    return decision;
  }
  CloseDecision fire(std::string_view label, WindowEventKind kind) { return fire(label, WindowEvent{.kind = kind}); }

  // Runs `work` with the studio under the application lock.
  template <typename F>
  auto with_studio(F&& work) {
    auto studio = state->studio.lock();
    EXPECT_TRUE(studio.has_value());
    return std::forward<F>(work)(**studio);
  }

  Phase recorder_phase() {
    return with_studio([](Studio& studio) { return studio.recorder.snapshot().phase; });
  }
  bool mini_origin() {
    return with_studio([](Studio& studio) { return studio.mini_origin; });
  }
  std::size_t recordings() {
    return with_studio([](Studio& studio) { return studio.store.db.recordings.size(); });
  }

  // A take on the recorder started as the main window starts it, in mode "hold_loop" or "continuous".
  void start_main_take(std::string_view mode) {
    with_studio([&](Studio& studio) {
      ASSERT_TRUE(apply_record_action(studio, mode));
      ASSERT_TRUE(apply_record_action(studio, mode == "hold_loop" ? "press" : "toggle"));
    });
    ASSERT_EQ(recorder_phase(), Phase::recording);
  }

  // A take started with the mini window's record control.
  void start_mini_take(std::string_view mode) {
    with_studio([&](Studio& studio) {
      ASSERT_TRUE(mini_action(studio, mode));
      ASSERT_TRUE(mini_action(studio, mode == "hold_loop" ? "press" : "toggle"));
    });
    ASSERT_TRUE(mini_origin());
  }

  // Fails inside the application lock, as a command whose change threw half-way.
  void poison_application_lock() { poison(state->studio); }

  template <typename T>
  static void poison(PoisonableMutex<T>& mutex) {
    try {
      auto held = mutex.lock();
      throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
  }

  FakeWindow window(std::string_view label) {
    auto found = shell.window(label);
    EXPECT_TRUE(found) << label;
    return found.value_or(FakeWindow{});
  }

  // "main" shown, unminimized and focused, as the mini window leaves it when it goes.
  void expect_main_brought_back() {
    const FakeWindow main = window("main");
    EXPECT_TRUE(main.visible);
    EXPECT_FALSE(main.minimized);
    EXPECT_TRUE(main.focused);
  }

  TempFolder data_folder;
  std::shared_ptr<FakeBackendScript> recorder_script = std::make_shared<FakeBackendScript>();
  std::shared_ptr<FakeBackendScript> background_script = std::make_shared<FakeBackendScript>();
  ManualClock clock;
  FakeDialogs dialogs;
  FakeOpener opener;
  std::optional<std::filesystem::path> documents;  // where the folder picker starts
  std::shared_ptr<FakeAudioHost> audio_host = std::make_shared<FakeAudioHost>();
  FakeDesktopShell shell;
  std::unique_ptr<AppState> state;
  // Before the pools, so that it outlives the jobs that use it.
  std::unique_ptr<ShellContext> context;
  BlockingPool studio_lane{{.max_threads = 1}};
  BlockingPool tasks;
  BlockingPool jobs;
};

}  // namespace tonwick
