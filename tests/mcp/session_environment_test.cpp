/*
 * Checks how session_environment puts together the variables of a desktop session when the client
 * passes on only a few. Each row of the first table gives the process's own variables, the answer
 * of the user manager and the contents of the runtime folder, and states the merged result, the
 * questions asked on the way and the message for a missing display. FakeSessionSource plays the
 * session and notes each question in order. The second table sends the merged variables on through
 * data_dir_from, to see which data folder comes out of them.
 */
#include "mcp/session_environment.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tonwick::mcp::testing {
namespace {

// The expected paths below spell this number out as /run/user/1000, so both have to change
// together.
constexpr uid_t kUid = 1000;

// A session as a test sets it up; notes which bus and which folder were asked.
class FakeSessionSource final : public SessionSource {
 public:
  FakeSessionSource(std::expected<std::vector<std::string>, std::string> manager, RuntimeFolderContents contents)
      : manager_(std::move(manager)), contents_(contents) {}

  // Gives the same answer for whatever address is asked; whether it was the right address shows
  // only in buses_asked.
  std::expected<std::vector<std::string>, std::string> user_manager_environment(
      const std::string& bus_address) const override {
    buses_asked.push_back(bus_address);
    return manager_;
  }

  RuntimeFolderContents runtime_folder(const std::filesystem::path& folder) const override {
    folders_asked.push_back(folder.string());
    return contents_;
  }

  // Mutable because the interface's methods are const, yet have to note their calls.
  mutable std::vector<std::string> buses_asked;
  mutable std::vector<std::string> folders_asked;

 private:
  std::expected<std::vector<std::string>, std::string> manager_;
  RuntimeFolderContents contents_;
};

// What the MCP SDK's client passes to a server by default.
const EnvironmentVariables kClientDefault{{"HOME", "/home/u"}, {"LOGNAME", "u"}, {"PATH", "/usr/bin:/bin"},
                                          {"SHELL", "/bin/bash"}, {"TERM", "xterm-256color"}, {"USER", "u"}};

// Entries of `more` replace those of `base`: A=1 with A=2 gives A=2, where a plain insert would
// keep 1. `base` is a copy, so the shared constants stay as they are.
EnvironmentVariables with(EnvironmentVariables base, const EnvironmentVariables& more) {
  for (const auto& [name, value] : more) base.insert_or_assign(name, value);
  return base;
}

using Entries = std::vector<std::string>;
using Manager = std::expected<Entries, std::string>;
// A manager that cannot be read. The text comes back word for word inside the expected
// missing_display of UnreadableManagerNoWayland.
const Manager kUnreachable = std::unexpected(std::string("Connection refused (os error 111)"));

constexpr RuntimeFolderContents kNoFolder{};
// A bus but no Wayland socket, so a display can come only from the process's own variables or the
// manager.
constexpr RuntimeFolderContents kBusOnly{.exists = true, .session_bus = true};
constexpr RuntimeFolderContents kWaylandSession{
    .exists = true, .session_bus = true, .wayland_display = true, .sound_server = true};

// What the result gains when the process has neither variable and the folder of kUid exists with a
// bus in it.
const EnvironmentVariables kRuntimeVariables{{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
                                             {"XDG_RUNTIME_DIR", "/run/user/1000"}};

struct SessionCase {
  // Also the suffix of the test's name, so it has to be unique within the table and made of
  // characters GoogleTest accepts there.
  const char* name;
  // What the process itself was started with. An empty value counts as not set: an own DISPLAY=""
  // is filled with the manager's ":1".
  EnvironmentVariables own;
  Manager manager;
  RuntimeFolderContents folder;
  // The whole result, compared for equality, so a variable that slips through from the manager
  // fails the row as surely as a missing one.
  EnvironmentVariables expected;
  // Empty where the manager must not be asked, either because the process has a display of its own
  // or because no bus is known.
  std::vector<std::string> buses_asked;
  std::vector<std::string> folders_asked;
  // Empty when a display was found. Otherwise the full message, whose parts after the first tell
  // what the manager and the runtime folder lacked.
  std::string missing_display;
};

// GoogleTest finds this by the argument's namespace and shows the name for a failed row instead of
// the raw bytes of the struct.
void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

class SessionEnvironmentRules : public ::testing::TestWithParam<SessionCase> {};

TEST_P(SessionEnvironmentRules, MergesOwnManagerAndRuntimeFolder) {
  const auto& c = GetParam();
  const FakeSessionSource source(c.manager, c.folder);
  const auto session = session_environment(c.own, kUid, source);
  EXPECT_EQ(session.variables, c.expected);
  // Compares the lists in full, so asking the same bus twice fails too.
  EXPECT_EQ(source.buses_asked, c.buses_asked);
  EXPECT_EQ(source.folders_asked, c.folders_asked);
  EXPECT_EQ(session.missing_display, c.missing_display);
}

// The address and the folder that follow from kUid when the process names none of its own.
const std::vector<std::string> kConventionalBus{"unix:path=/run/user/1000/bus"};
const std::vector<std::string> kConventionalFolder{"/run/user/1000"};

// Own non-empty values come first, then the manager's, then what the runtime folder shows. From
// the manager only variables that describe the session pass: DISPLAY or LANG do, HOME, PATH and
// SSH_AUTH_SOCK do not, nor do empty values or entries without a name or an equals sign. The
// wayland-0 socket counts only when the manager names no display, so DISPLAY=:0 keeps
// WAYLAND_DISPLAY out. A relative XDG_RUNTIME_DIR such as "run" stays in the result, but
// /run/user/1000 is asked in its place.
INSTANTIATE_TEST_SUITE_P(
    Cases, SessionEnvironmentRules,
    ::testing::Values(
        SessionCase{"OwnDisplayAsksNothing", with(kClientDefault, {{"DISPLAY", ":0"}}), kUnreachable, kWaylandSession,
                    with(kClientDefault, {{"DISPLAY", ":0"}}), {}, {}, ""},
        SessionCase{"OwnWaylandAsksNothing", with(kClientDefault, {{"WAYLAND_DISPLAY", "wayland-1"}}), kUnreachable,
                    kWaylandSession, with(kClientDefault, {{"WAYLAND_DISPLAY", "wayland-1"}}), {}, {}, ""},
        SessionCase{"ManagerGivesTheSessionsVariablesOnly", kClientDefault,
                    Entries{"DISPLAY=:1", "XAUTHORITY=/run/user/1000/gdm/Xauthority", "XDG_DATA_HOME=/data",
                            "PULSE_SERVER=unix:/pulse/native", "XDG_SESSION_TYPE=x11", "XDG_CURRENT_DESKTOP=GNOME",
                            "LANG=ko_KR.UTF-8", "LC_TIME=en_GB.UTF-8", "SSH_AUTH_SOCK=/run/user/1000/keyring/ssh",
                            "GNOME_KEYRING_CONTROL=/run/user/1000/keyring", "HOME=/elsewhere", "PATH=/opt/bin",
                            "NO_EQUALS_SIGN", "=nameless"},
                    kBusOnly,
                    with(with(kClientDefault, kRuntimeVariables),
                         {{"DISPLAY", ":1"}, {"XAUTHORITY", "/run/user/1000/gdm/Xauthority"},
                          {"XDG_DATA_HOME", "/data"}, {"PULSE_SERVER", "unix:/pulse/native"},
                          {"XDG_SESSION_TYPE", "x11"}, {"XDG_CURRENT_DESKTOP", "GNOME"}, {"LANG", "ko_KR.UTF-8"},
                          {"LC_TIME", "en_GB.UTF-8"}}),
                    kConventionalBus, kConventionalFolder, ""},
        SessionCase{"OwnNonEmptyValuesWinEmptyOnesAreFilled",
                    with(kClientDefault, {{"XDG_DATA_HOME", "/own"}, {"LOCALAPPDATA", ""}, {"DISPLAY", ""}}),
                    Entries{"DISPLAY=:1", "XDG_DATA_HOME=/session", "LOCALAPPDATA=/session-local", "LANG="},
                    kBusOnly,
                    with(with(kClientDefault, kRuntimeVariables),
                         {{"XDG_DATA_HOME", "/own"}, {"LOCALAPPDATA", "/session-local"}, {"DISPLAY", ":1"}}),
                    kConventionalBus, kConventionalFolder, ""},
        SessionCase{"OwnBusAndRuntimeFolderAreAsked",
                    with(kClientDefault, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/own-bus"},
                                          {"XDG_RUNTIME_DIR", "/tmp/own-runtime"}}),
                    Entries{"WAYLAND_DISPLAY=wayland-2", "DBUS_SESSION_BUS_ADDRESS=unix:path=/other"}, kNoFolder,
                    with(kClientDefault, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/tmp/own-bus"},
                                          {"XDG_RUNTIME_DIR", "/tmp/own-runtime"}, {"WAYLAND_DISPLAY", "wayland-2"}}),
                    {"unix:path=/tmp/own-bus"}, {"/tmp/own-runtime"}, ""},
        SessionCase{"RelativeRuntimeFolderIsNotUsed", with(kClientDefault, {{"XDG_RUNTIME_DIR", "run"}}),
                    Entries{"DISPLAY=:0"}, kBusOnly,
                    with(kClientDefault, {{"XDG_RUNTIME_DIR", "run"},
                                          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/1000/bus"},
                                          {"DISPLAY", ":0"}}),
                    kConventionalBus, kConventionalFolder, ""},
        SessionCase{"UnreadableManagerRuntimeFolderShowsWaylandAndSound", kClientDefault, kUnreachable,
                    kWaylandSession,
                    with(with(kClientDefault, kRuntimeVariables),
                         {{"WAYLAND_DISPLAY", "wayland-0"}, {"PULSE_SERVER", "unix:/run/user/1000/pulse/native"}}),
                    kConventionalBus, kConventionalFolder, ""},
        SessionCase{"ManagersXDisplayKeepsALeftoverWaylandSocketOut", kClientDefault,
                    Entries{"DISPLAY=:0", "PULSE_SERVER=tcp:sound:4713", "XDG_RUNTIME_DIR=/run/user/1000"},
                    kWaylandSession,
                    with(with(kClientDefault, kRuntimeVariables),
                         {{"DISPLAY", ":0"}, {"PULSE_SERVER", "tcp:sound:4713"}}),
                    kConventionalBus, kConventionalFolder, ""},
        SessionCase{"NoBusNoFolder", kClientDefault, Entries{"DISPLAY=:0"}, kNoFolder, kClientDefault, {},
                    kConventionalFolder,
                    "no graphical session: DISPLAY and WAYLAND_DISPLAY are not set; no session bus "
                    "(DBUS_SESSION_BUS_ADDRESS is not set and there is no /run/user/1000/bus); /run/user/1000 does "
                    "not exist"},
        SessionCase{"UnreadableManagerNoWayland", kClientDefault, kUnreachable, kBusOnly,
                    with(kClientDefault, kRuntimeVariables), kConventionalBus, kConventionalFolder,
                    "no graphical session: DISPLAY and WAYLAND_DISPLAY are not set; the systemd user manager's "
                    "environment cannot be read over the session bus: Connection refused (os error 111); "
                    "/run/user/1000 holds no wayland-0"},
        SessionCase{"ManagerWithoutDisplay", kClientDefault, Entries{"XDG_DATA_HOME=/data", "DISPLAY="},
                    RuntimeFolderContents{.exists = true, .session_bus = true, .sound_server = true},
                    with(with(kClientDefault, kRuntimeVariables),
                         {{"XDG_DATA_HOME", "/data"}, {"PULSE_SERVER", "unix:/run/user/1000/pulse/native"}}),
                    kConventionalBus, kConventionalFolder,
                    "no graphical session: DISPLAY and WAYLAND_DISPLAY are not set; the systemd user manager's "
                    "environment names no display; /run/user/1000 holds no wayland-0"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DataFolderCase {
  const char* name;
  EnvironmentVariables own;
  // Never an error here: the rows pass plain entries, which convert to a successful manager
  // answer.
  Entries manager;
  std::string folder;
};

void PrintTo(const DataFolderCase& c, std::ostream* out) { *out << c.name; }

class DataFolderOfTheSession : public ::testing::TestWithParam<DataFolderCase> {};

TEST_P(DataFolderOfTheSession, IsTheOneTheDesktopProgramUses) {
  const auto& c = GetParam();
  // The bus in kBusOnly is what gets the manager asked at all; without one its entries would not
  // reach the result.
  const FakeSessionSource source(c.manager, kBusOnly);
  const auto session = session_environment(c.own, kUid, source);
  EXPECT_EQ(data_dir_from(lookup_in(session.variables)), c.folder);
}

// LOCALAPPDATA goes before XDG_DATA_HOME, and that before .local/share under HOME; "Tonwick" is
// added to each. With /data and /local both given by the manager the folder is /local/Tonwick, and
// with neither it is /home/u/.local/share/Tonwick. In OwnDataHomeWins the process's /own beats the
// manager's /data, and the folder is found although no display is named.
INSTANTIATE_TEST_SUITE_P(
    Cases, DataFolderOfTheSession,
    ::testing::Values(
        DataFolderCase{"DataHomeOfTheSession", kClientDefault, {"DISPLAY=:0", "XDG_DATA_HOME=/data"}, "/data/Tonwick"},
        DataFolderCase{"LocalAppDataFirst", kClientDefault,
                       {"DISPLAY=:0", "XDG_DATA_HOME=/data", "LOCALAPPDATA=/local"}, "/local/Tonwick"},
        DataFolderCase{"HomeWhenTheSessionSetsNone", kClientDefault, {"DISPLAY=:0"}, "/home/u/.local/share/Tonwick"},
        DataFolderCase{"OwnDataHomeWins", with(kClientDefault, {{"XDG_DATA_HOME", "/own"}}),
                       {"XDG_DATA_HOME=/data"}, "/own/Tonwick"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tonwick::mcp::testing
