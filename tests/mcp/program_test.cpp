// twk-mcp as a program: started with pipes like an MCP client starts it, with
// the test host copied beside it as "Tonwick".

#include "mcp/private_session_bus.h"
#include "mcp/server_process.h"

#include "test_support/eventually.h"
#include "test_support/temp_folder.h"
#include "util/atomic_file.h"

#include <signal.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tonwick::mcp::testing {
namespace {

// A file that is missing or cannot be read gives an empty text, which the helpers below treat as a
// process that is gone.
std::string text_of(const std::filesystem::path& path) { return read_file(path).value_or(""); }

// The process whose executable is `program`, if one runs.
std::optional<pid_t> process_running(const std::filesystem::path& program) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    // Entries of /proc whose names are all digits are processes; the rest are skipped.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    // A link that cannot be read gives an empty path, which does not match. The fixture copies the
    // application into a temporary folder of its own, so a match is the copy that this test had
    // started.
    if (std::filesystem::read_symlink(entry.path() / "exe", unreadable) == program) return std::stoi(name);
  }
  return std::nullopt;
}

// Field `index` (1-based, as in proc(5)) of /proc/<pid>/stat.
std::string stat_field(pid_t pid, int index) {
  const std::string stat = text_of("/proc/" + std::to_string(pid) + "/stat");
  if (stat.empty()) return "";
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  // The text left after the name begins with field 3, the state, so counting starts there. For
  // index 6 the loop reads the state, the parent, the group and then the session, which it
  // returns.
  for (int i = 3; i <= index; ++i) fields >> field;
  return field;
}

// A process that has exited but has not been waited for still has a stat file, with the state Z,
// so both that and a missing file count as ended.
bool ended(pid_t pid) {
  const std::string state = stat_field(pid, 3);
  return state.empty() || state == "Z";
}

class ProgramBesideApplication : public ::testing::Test {
 protected:
  ProgramBesideApplication() {
    server_ = folder_.path() / "twk-mcp";
    application_ = folder_.path() / "Tonwick";
    std::filesystem::copy_file(TWK_MCP_PROGRAM, server_);
    std::filesystem::copy_file(TONWICK_TEST_HOST_PROGRAM, application_);
    write_library_with_mcp_access(data_.path());
  }
  ~ProgramBesideApplication() override {
    // The application is the server's child, not the test's, so waitpid cannot wait for it and its
    // state is polled instead. This runs before the temporary folders are removed, as members are
    // destroyed after the destructor's body.
    if (const auto host = process_running(application_)) {
      ::kill(*host, SIGTERM);
      eventually([&] { return ended(*host); });
    }
  }

  TempFolder folder_;
  TempFolder data_;
  std::filesystem::path server_;
  std::filesystem::path application_;
};

TEST_F(ProgramBesideApplication, LaunchesTheApplicationDetachedAndForwardsToIt) {
  ServerProcess server(server_, data_.path());
  const Json practice{{"title", "Vowels"}, {"script", "a e i o u"}, {"goal", "Clear vowels"}};
  // Nothing runs yet, so this one call has to start the application, wait until it serves and then
  // forward the tool to it. The session_id in the answer shows that the call got through.
  const auto started = server.request(1, "tools/call", Json{{"name", "start_practice"}, {"arguments", practice}});
  ASSERT_TRUE(started);
  EXPECT_EQ((*started)["result"]["isError"], false) << *started;
  EXPECT_TRUE((*started)["result"]["structuredContent"].contains("session_id")) << *started;

  const auto host = process_running(application_);
  ASSERT_TRUE(host);
  const std::string process = "/proc/" + std::to_string(*host);
  // In cmdline a zero byte follows each argument, the last one included. The strings are joined
  // with '\0' as a character, since a literal would end at it.
  EXPECT_EQ(text_of(process + "/cmdline"), application_.string() + '\0' + "--mcp-launch" + '\0');
  EXPECT_EQ(stat_field(*host, 6), std::to_string(*host));  // leads a session of its own
  for (const auto& entry : std::filesystem::directory_iterator(process + "/fd")) {
    const std::string fd = entry.path().filename().string();
    // The application opens and closes descriptors of its own meanwhile; one that closed is skipped.
    std::error_code gone;
    const std::string target = std::filesystem::read_symlink(entry.path(), gone).string();
    if (gone) continue;
    if (fd == "0" || fd == "1" || fd == "2") {
      EXPECT_EQ(target, "/dev/null") << fd;
    }
    // Were the application to hold an end of the client's pipes, the client might not see them
    // close when the server exits.
    for (const auto& pipe : server.pipes()) EXPECT_NE(target, pipe) << fd;
  }

  const auto status = server.request(2, "tools/call", Json{{"name", "get_status"}});
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["result"]["isError"], false) << *status;
  EXPECT_EQ((*status)["result"]["structuredContent"].value("available", false), true) << *status;

  // The server ends with its input; the application it started keeps running.
  server.close_input();
  const int exit_status = server.wait_for_exit();
  EXPECT_TRUE(WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0) << exit_status;
  // Checked after the server's exit has been waited for, so the application has really outlived
  // it.
  EXPECT_FALSE(ended(*host));
}

// The entries of /proc/<pid>/environ.
std::vector<std::string> environment_of(pid_t pid) {
  std::vector<std::string> entries;
  // The entries are separated by zero bytes, not line feeds, so a value that contains a line feed
  // stays whole.
  std::istringstream text(text_of("/proc/" + std::to_string(pid) + "/environ"));
  for (std::string entry; std::getline(text, entry, '\0');) entries.push_back(entry);
  return entries;
}

// Started as an MCP client starts it, with no display and no data folder of its
// own, the server takes both from the session's user manager.
TEST_F(ProgramBesideApplication, WithAClientsFewVariablesItStartsTheApplicationInTheSessionsDataFolder) {
  // The bus listens on the file "bus" in this folder, and the server is given the folder as
  // XDG_RUNTIME_DIR. It gets no DBUS_SESSION_BUS_ADDRESS, so it has to find the bus through the
  // folder.
  TempFolder runtime;
  PrivateSessionBus bus(runtime.path());
  ASSERT_TRUE(bus.ready());
  FakeUserManager manager(bus.address(), {"DISPLAY=:0", "XDG_DATA_HOME=" + data_.path().string(), "LANG=C.UTF-8"});
  ASSERT_TRUE(manager.ready());
  ServerProcess server(server_, std::vector<std::string>{"HOME=" + folder_.path().string(), "PATH=/usr/bin:/bin",
                                                         "XDG_RUNTIME_DIR=" + runtime.path().string()});
  const auto launched = server.request(1, "tools/call", Json{{"name", "launch_app"}});
  ASSERT_TRUE(launched);
  EXPECT_EQ((*launched)["result"]["isError"], false) << *launched;

  const auto host = process_running(application_);
  ASSERT_TRUE(host);
  // DISPLAY, XDG_DATA_HOME and LANG come from the user manager, and PATH, which the manager does
  // not hold, from the server's own variables. The bus address was in neither list, so the server
  // has to add it. Other entries are allowed.
  EXPECT_THAT(environment_of(*host),
              ::testing::IsSupersetOf(std::vector<std::string>{
                  "DISPLAY=:0", "XDG_DATA_HOME=" + data_.path().string(), "LANG=C.UTF-8",
                  "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "PATH=/usr/bin:/bin"}));
  // The status file lies under the manager's XDG_DATA_HOME and not under the HOME the server was
  // given, so the application took the session's data folder.
  EXPECT_TRUE(std::filesystem::exists(data_.path() / "Tonwick" / "MCPBridge" / "status.json"));
}

TEST_F(ProgramBesideApplication, WithoutAGraphicalSessionTheLaunchSaysWhatIsMissing) {
  // This folder stays empty: it has neither a bus nor a wayland-0 socket, so every place the
  // message names is looked at in vain.
  TempFolder runtime;
  ServerProcess server(server_, std::vector<std::string>{"LOCALAPPDATA=" + data_.path().string(),
                                                         "XDG_RUNTIME_DIR=" + runtime.path().string()});
  const auto launched = server.request(1, "tools/call", Json{{"name", "launch_app"}});
  ASSERT_TRUE(launched);
  EXPECT_EQ((*launched)["result"]["isError"], true);
  EXPECT_EQ((*launched)["result"]["content"][0]["text"],
            "app_unavailable: no graphical session: DISPLAY and WAYLAND_DISPLAY are not set; no session bus "
            "(DBUS_SESSION_BUS_ADDRESS is not set and there is no " +
                (runtime.path() / "bus").string() + "); " + runtime.path().string() + " holds no wayland-0");
  // The error must come instead of a start, not after one, so no process may be running from the
  // copied program.
  EXPECT_FALSE(process_running(application_));
}

}  // namespace
}  // namespace tonwick::mcp::testing
