/*
 * Tests how the server starts the desktop program when a tool call needs it and no usable status
 * is there. A shell script takes the program's place and leaves its arguments, environment and
 * process id in files beside itself, which the tests read back. Since the script reports no
 * status, a launch that succeeds still ends in app_unavailable once the short timeout has passed.
 * The tests therefore look at the script's files and at /proc to tell whether and how it was
 * started, and at the answer's text for the launches that cannot happen.
 */
#include "mcp/server_harness.h"

#include "test_support/eventually.h"
#include "test_support/temp_folder.h"
#include "util/atomic_file.h"
#include "util/clock.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace tonwick::mcp::testing {
namespace {

// A stand-in for the desktop program that notes how it was started and then
// never reports a status.
constexpr const char* kSilentApplication = R"(#!/bin/sh
here=$(dirname "$0")
printf '%s\n' "$@" >> "$here/arguments"
env > "$here/environment"
echo $$ > "$here/pid.part" && mv "$here/pid.part" "$here/pid"
exec sleep 600
)";

std::string read_text(const std::filesystem::path& path) { return read_file(path).value_or(""); }

// The session id field of /proc/<pid>/stat (after the parenthesised name).
std::string session_of(const std::string& stat) {
  // The name in parentheses may itself hold spaces or parentheses, so the search is for the last
  // one. From "42 (sleep) S 1 42 42 ..." the cut leaves "S 1 42 42 ...", and the fourth word, 42,
  // is the session.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string state, parent, group, session;
  fields >> state >> parent >> group >> session;
  return session;
}

class ApplicationLaunch : public ::testing::Test {
 protected:
  ApplicationLaunch() {
    program_ = folder_.path() / "Tonwick";
    if (!write_file_atomic(program_, kSilentApplication)) std::abort();
    // The script needs the execute permission, or the launch would fail before a line of it ran.
    std::filesystem::permissions(program_, std::filesystem::perms::owner_all);
  }

  ~ApplicationLaunch() override {
    // No pid file means that no script got as far as writing one, so there is nothing to end. The
    // script becomes sleep through exec and keeps its process id, so the signal ends the sleep
    // that would otherwise last 600 seconds.
    const std::string pid = read_text(folder_.path() / "pid");
    if (pid.empty()) return;
    const pid_t child = std::stoi(pid);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
  }

  // The settings point the server at the script and cut the wait for its status to 300 ms, as that
  // wait always runs out here. The lambda reads program_ through the fixture, which outlives the
  // servers the tests create.
  ServerSettings settings() {
    ServerSettings settings(data_.path());
    settings.tool_calls.application_path = [this] { return program_; };
    settings.tool_calls.launch_timeout = std::chrono::milliseconds(300);
    return settings;
  }

  TempFolder data_;
  TempFolder folder_;
  std::filesystem::path program_;
};

TEST_F(ApplicationLaunch, StartsTheProgramInItsOwnSessionWithoutOurDescriptors) {
  int leaked[2];  // a pipe without close-on-exec that must still stay ours
  ASSERT_EQ(::pipe(leaked), 0);
  {
    // The server is gone at the end of this block, so the checks further down also show that the
    // program outlives it.
    RunningServer server(settings());
    server.send(tool_call(1, "launch_app", Json::object()));
    const auto answer = server.wait_for_id(1);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["result"]["content"][0]["text"], "app_unavailable");
    EXPECT_EQ((*answer)["result"]["isError"], true);
  }
  ::close(leaked[0]);
  ::close(leaked[1]);

  // The script writes its pid file last and moves it into place by rename. Once the file exists it
  // is complete, and so are the arguments and environment files.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(folder_.path() / "pid"); }));
  std::string pid = read_text(folder_.path() / "pid");
  // Drops the line feed that echo wrote, so that the id can be part of a path and be compared with
  // the session field.
  pid.pop_back();
  const std::filesystem::path process = "/proc/" + pid;
  // Once the script has become `sleep`, what it holds is what it inherited.
  ASSERT_TRUE(eventually([&] { return read_text(process / "comm") == "sleep\n"; }));
  EXPECT_EQ(read_text(folder_.path() / "arguments"), "--mcp-launch\n");
  // A session has the process id of its leader, so equal numbers show that the program leads a
  // session of its own.
  EXPECT_EQ(session_of(read_text(process / "stat")), pid);
  for (const auto& entry : std::filesystem::directory_iterator(process / "fd")) {
    const std::string fd = entry.path().filename().string();
    const std::string target = std::filesystem::read_symlink(entry.path()).string();
    if (fd == "0" || fd == "1" || fd == "2") {
      EXPECT_EQ(target, "/dev/null") << fd;
    } else {
      // The pipe made at the start of the test has no close-on-exec flag, so it would show up here
      // if the launch let it through.
      EXPECT_FALSE(target.starts_with("pipe:") || target.starts_with("socket:")) << fd << " -> " << target;
    }
  }
}

TEST_F(ApplicationLaunch, StartPracticeLaunchesTooButOtherToolsNever) {
  RunningServer server(settings());
  // With no application running, this tool gives the same error text as a failed launch. What sets
  // it apart is the arguments file, checked at the end.
  server.send(tool_call(1, "create_session", Json{{"title", "t"}, {"script", "s"}, {"goal", "g"}}));
  EXPECT_EQ((*server.wait_for_id(1))["result"]["content"][0]["text"], "app_unavailable");
  server.send(tool_call(2, "start_practice", Json::object()));
  EXPECT_EQ((*server.wait_for_id(2))["result"]["content"][0]["text"], "app_unavailable");
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(folder_.path() / "pid"); }));
  // The script appends to this file, so a second start would have added a second line.
  EXPECT_EQ(read_text(folder_.path() / "arguments"), "--mcp-launch\n");  // one start only
}

TEST_F(ApplicationLaunch, StatusStampedFarInTheFutureDoesNotKeepTheProgramFromStarting) {
  // Left by a clock that was set back, or by anyone: no running program wrote it.
  std::filesystem::create_directories(data_.path() / "MCPBridge");
  // The stamp is 3,600,000 ms, one hour, ahead of now. A check that looked just for old stamps
  // would take this status for a fresh one.
  const Json status{{"enabled", true}, {"token", "t"}, {"updated_at", now_ms() + 3'600'000}};
  ASSERT_TRUE(write_file_atomic(data_.path() / "MCPBridge" / "status.json", status.dump()));
  RunningServer server(settings());
  server.send(tool_call(1, "launch_app", Json::object()));
  EXPECT_EQ((*server.wait_for_id(1))["result"]["content"][0]["text"], "app_unavailable");
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(folder_.path() / "pid"); }));
  EXPECT_EQ(read_text(folder_.path() / "arguments"), "--mcp-launch\n");
}

TEST_F(ApplicationLaunch, StartsTheProgramInTheSessionsEnvironment) {
  auto with_session = settings();
  // The given variables are the program's whole environment, not additions to the server's, which
  // is why the comparison below is for equality.
  with_session.tool_calls.launch_environment = SessionEnvironment{
      .variables = {{"DISPLAY", ":5"}, {"XDG_DATA_HOME", "/session/data"}, {"PATH", "/usr/bin:/bin"}},
      .missing_display = {}};
  RunningServer server(std::move(with_session));
  server.send(tool_call(1, "launch_app", Json::object()));
  EXPECT_EQ((*server.wait_for_id(1))["result"]["content"][0]["text"], "app_unavailable");
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(folder_.path() / "pid"); }));
  std::vector<std::string> environment;
  std::istringstream lines(read_text(folder_.path() / "environment"));
  for (std::string line; std::getline(lines, line);) environment.push_back(line);
  // The shell adds PWD of its own; nothing else of the server's environment comes along.
  std::erase_if(environment, [](const std::string& entry) { return entry.starts_with("PWD="); });
  // The order in which env prints its entries is not fixed, so they are sorted to match the
  // expected list, which is in sorted order.
  std::ranges::sort(environment);
  EXPECT_EQ(environment, (std::vector<std::string>{"DISPLAY=:5", "PATH=/usr/bin:/bin", "XDG_DATA_HOME=/session/data"}));
}

TEST_F(ApplicationLaunch, WithoutAGraphicalSessionNothingStarts) {
  // A text in missing_display stops the launch before it starts, and the answer carries that text
  // after "app_unavailable: ".
  auto without_display = settings();
  without_display.tool_calls.launch_environment =
      SessionEnvironment{.variables = {{"HOME", "/home/u"}}, .missing_display = "no graphical session: nothing here"};
  RunningServer server(std::move(without_display));
  server.send(tool_call(1, "launch_app", Json::object()));
  const auto answer = server.wait_for_id(1);
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["result"]["content"][0]["text"], "app_unavailable: no graphical session: nothing here");
  EXPECT_EQ((*answer)["result"]["isError"], true);
  EXPECT_FALSE(std::filesystem::exists(folder_.path() / "arguments"));  // the answer comes after the start it skipped
}

TEST(ApplicationLaunchBesideServer, LooksForTonwickInItsOwnFolder) {
  TempFolder data;
  ServerSettings settings(data.path());  // the program beside this test: there is none
  RunningServer server(std::move(settings));
  server.send(tool_call(1, "launch_app", Json::object()));
  const auto answer = server.wait_for_id(1);
  ASSERT_TRUE(answer);
  // No application_path is set here, so the default applies. The server runs inside the test
  // process, so its own folder is the one that holds the test executable.
  const auto beside = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "Tonwick";
  EXPECT_EQ((*answer)["result"]["content"][0]["text"], "No such file or directory (os error 2): " + beside.string());
  EXPECT_EQ((*answer)["result"]["isError"], true);
}

// A program that cannot be started: the system's error text and the path tried.
TEST(ApplicationLaunchFailure, NamesThePathTried) {
  struct Case {
    const char* name;
    std::function<void(const std::filesystem::path&)> make;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"missing", [](const std::filesystem::path&) {}, "No such file or directory (os error 2)"},
      {"not executable",
       [](const std::filesystem::path& program) {
         ASSERT_TRUE(write_file_atomic(program, kSilentApplication));
         // A file without any execute bit cannot be executed even by root, so this case gives the
         // same error whoever runs the tests.
         std::filesystem::permissions(program, std::filesystem::perms::owner_read);
       },
       "Permission denied (os error 13)"},
      {"a folder", [](const std::filesystem::path& program) { std::filesystem::create_directory(program); },
       "Permission denied (os error 13)"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    TempFolder data;
    TempFolder folder;
    // The folder name holds a space and the byte FF, which is not valid UTF-8. JSON text cannot
    // carry that byte, so the answer is expected to show U+FFFD in its place, while the launch
    // itself must use the path unchanged.
    const auto program = folder.path() / "t w\xFFk" / "Tonwick";
    std::filesystem::create_directory(program.parent_path());
    test.make(program);
    ServerSettings settings(data.path());
    settings.tool_calls.application_path = [&] { return program; };
    RunningServer server(std::move(settings));
    server.send(tool_call(1, "launch_app", Json::object()));
    const auto answer = server.wait_for_id(1);
    ASSERT_TRUE(answer);
    EXPECT_EQ((*answer)["result"]["content"][0]["text"], test.error + ": " + folder.path().string() + "/t w\uFFFDk/Tonwick");
  }
}

}  // namespace
}  // namespace tonwick::mcp::testing
