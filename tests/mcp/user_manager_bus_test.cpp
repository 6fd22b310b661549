// The session's environment read the way twk-mcp reads it on a desktop: over
// sd-bus from a private dbus-daemon on which the stand-in for the systemd user
// manager serves its "Environment".

#include "mcp/private_session_bus.h"
#include "mcp/session_environment.h"
#include "mcp/user_manager_bus.h"

#include "test_support/temp_folder.h"
#include "util/atomic_file.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace tonwick::mcp::testing {
namespace {

using ::testing::HasSubstr;
using namespace std::chrono_literals;

// GoogleTest makes a new fixture object for each test, so each one starts its own bus in its own
// folder and a name taken on one bus can't show up in another test.
class UserManagerOnPrivateBus : public ::testing::Test {
 protected:
  TempFolder runtime_;
  // Declared after `runtime_` because its initializer reads that folder's path; members are
  // destroyed in reverse, so the bus goes before the folder does.
  PrivateSessionBus bus_{runtime_.path()};
};

TEST_F(UserManagerOnPrivateBus, ReadsTheManagersEnvironmentAsItHoldsIt) {
  ASSERT_TRUE(bus_.ready());
  // "EMPTY=" and the double space in "SPACED=a b  c" would be lost by a reader that dropped empty
  // values or split on blanks; the comparison below also holds the order.
  const std::vector<std::string> entries{"DISPLAY=:7", "XDG_DATA_HOME=/home/u/data", "LANG=ko_KR.UTF-8",
                                         "EMPTY=", "SPACED=a b  c"};
  FakeUserManager manager(bus_.address(), entries);
  ASSERT_TRUE(manager.ready());
  const auto read = read_user_manager_environment(bus_.address(), 10s);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, entries);
}

TEST_F(UserManagerOnPrivateBus, ABusWithoutTheManagerSaysWhoIsMissing) {
  ASSERT_TRUE(bus_.ready());
  const auto read = read_user_manager_environment(bus_.address(), 10s);
  ASSERT_FALSE(read);
  EXPECT_THAT(read.error(), HasSubstr("org.freedesktop.systemd1"));
}

TEST_F(UserManagerOnPrivateBus, TheSessionIsRecoveredThroughTheConventionalBusSocket) {
  ASSERT_TRUE(bus_.ready());
  // SSH_AUTH_SOCK is served here but must be absent from the recovered variables below, so the
  // manager's environment is not taken over whole.
  FakeUserManager manager(bus_.address(), {"DISPLAY=:7", "XDG_DATA_HOME=/home/u/data", "SSH_AUTH_SOCK=/agent",
                                           "PULSE_SERVER=unix:/sound/native"});
  ASSERT_TRUE(manager.ready());
  // There is no DBUS_SESSION_BUS_ADDRESS here: the bus has to be found through XDG_RUNTIME_DIR,
  // and its address then appears among the expected variables.
  const EnvironmentVariables own{{"HOME", "/home/u"}, {"XDG_RUNTIME_DIR", runtime_.path().string()}};
  const auto session = session_environment(own, ::getuid(), SystemSessionSource());
  EXPECT_EQ(session.missing_display, "");
  EXPECT_EQ(session.variables, (EnvironmentVariables{{"HOME", "/home/u"},
                                                     {"XDG_RUNTIME_DIR", runtime_.path().string()},
                                                     {"DBUS_SESSION_BUS_ADDRESS", bus_.address()},
                                                     {"DISPLAY", ":7"},
                                                     {"XDG_DATA_HOME", "/home/u/data"},
                                                     {"PULSE_SERVER", "unix:/sound/native"}}));
}

// The folder exists but holds no "bus", so connecting fails with ENOENT, which is number 2 in the
// expected text.
TEST(UserManagerBus, NoBusAtTheAddressGivesTheSystemsError) {
  TempFolder folder;
  const auto read = read_user_manager_environment("unix:path=" + (folder.path() / "bus").string(), 10s);
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error(), "No such file or directory (os error 2)");
}

// A listening Unix socket at `path`, closed when the object goes (the file stays).
class ListeningSocket {
 public:
  explicit ListeningSocket(const std::filesystem::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Copies at most one byte less than the array holds; as `address` starts zeroed, the path
    // stays terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    // A constructor can't use ASSERT_*, which returns from its function, so a failed setup ends
    // the test program.
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) std::abort();
  }
  ~ListeningSocket() { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  ListeningSocket(const ListeningSocket&) = delete;
  ListeningSocket& operator=(const ListeningSocket&) = delete;

 private:
  int fd_;
};

TEST(SystemSessionSource, TheRuntimeFolderShowsItsSocketsNotFilesOfTheirNames) {
  TempFolder folder;
  std::filesystem::create_directory(folder.path() / "pulse");
  ListeningSocket wayland(folder.path() / "wayland-0");
  ListeningSocket sound(folder.path() / "pulse" / "native");
  // A regular file with the bus socket's name: its type, not its presence, must decide
  // `session_bus`.
  ASSERT_TRUE(write_file_atomic(folder.path() / "bus", "not a socket"));
  const auto contents = SystemSessionSource().runtime_folder(folder.path());
  EXPECT_TRUE(contents.exists);
  EXPECT_FALSE(contents.session_bus);
  EXPECT_TRUE(contents.wayland_display);
  EXPECT_TRUE(contents.sound_server);
  EXPECT_FALSE(SystemSessionSource().runtime_folder(folder.path() / "missing").exists);
}

}  // namespace
}  // namespace tonwick::mcp::testing
