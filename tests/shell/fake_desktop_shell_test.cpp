/*
 * Checks the in-memory desktop shell that other tests rely on: it keeps the state of its windows,
 * notes operations as text in call order, fails on request and runs handlers on a main thread of
 * its own. A test drives it through the same calls as a real shell and reads the state back.
 */
#include "platform/shell/fake_desktop_shell.h"

#include <gtest/gtest.h>

#include <thread>

namespace tonwick {
namespace {

TEST(FakeDesktopShellTest, KeepsWindowStateAndRecordsOperations) {
  FakeDesktopShell shell;
  ASSERT_TRUE(shell.window_exists("main"));
  EXPECT_EQ(shell.is_visible("main"), false);
  ASSERT_TRUE(shell.show("main"));
  ASSERT_TRUE(shell.set_focus("main"));
  EXPECT_TRUE(shell.window("main")->visible);
  EXPECT_TRUE(shell.window("main")->focused);
  // Queries such as is_visible are noted as well, so a test that compares whole lists must count
  // them in.
  EXPECT_EQ(shell.operations(), (std::vector<std::string>{"is_visible main", "show main", "set_focus main"}));
  EXPECT_EQ(shell.show("mini").error(), "window not found: mini");
}

TEST(FakeDesktopShellTest, ScriptedFailureAnswersOnce) {
  FakeDesktopShell shell;
  shell.fail_next("show", "main", "no display");
  // The scripted failure is used up by the first matching call, and the second one succeeds.
  EXPECT_EQ(shell.show("main").error(), "no display");
  EXPECT_TRUE(shell.show("main"));
}

TEST(FakeDesktopShellTest, ThemeFollowsTheDesktopUnlessChosen) {
  FakeDesktopShell shell({.system_theme = WindowThemeKind::dark});
  EXPECT_EQ(shell.theme("main"), WindowThemeKind::dark);
  ASSERT_TRUE(shell.set_theme("main", ThemePreference::light));
  EXPECT_EQ(shell.theme("main"), WindowThemeKind::light);
}

TEST(FakeDesktopShellTest, EventsAndCommandsRunOnTheMainThread) {
  FakeDesktopShell shell;
  std::thread::id event_thread;
  std::thread::id command_thread;
  std::vector<std::string> destroyed;
  shell.set_handlers({
      .window_event =
          [&](std::string_view label, const WindowEvent& event) {
            event_thread = std::this_thread::get_id();
            if (event.kind == WindowEventKind::destroyed) destroyed.emplace_back(label);
            return CloseDecision::allow;
          },
      .second_instance = {},
      .command =
          [&](CommandCall call, CommandReplyFn reply) {
            command_thread = std::this_thread::get_id();
            // Returning false means the command is not known. No reply is sent then, and call()
            // gives an empty optional, as checked at the end.
            if (call.command != "overview") return false;
            reply(std::string("{}"));
            return true;
          },
  });
  EXPECT_EQ(shell.fire("main", {.kind = WindowEventKind::close_requested}), CloseDecision::allow);
  // Allowing the close leads to a separate destroyed event. Draining waits for it, so the label
  // and the window count can be read afterwards.
  shell.drain();
  EXPECT_EQ(destroyed, std::vector<std::string>{"main"});
  EXPECT_TRUE(shell.no_windows_left());
  EXPECT_NE(event_thread, std::this_thread::get_id());

  EXPECT_EQ(shell.call({.command = "overview", .args = Json::object(), .window_label = "main"}),
            CommandReply(std::string("{}")));
  EXPECT_FALSE(shell.call({.command = "plugin:app|version", .args = Json::object(), .window_label = "main"}));
  EXPECT_EQ(command_thread, event_thread);
}

}  // namespace
}  // namespace tonwick
