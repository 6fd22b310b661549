/*
 * Starts helper processes for tests and waits until they are ready to be used. ReadyProcess gives
 * the child a pipe as standard output and takes its first line as the sign of readiness;
 * PrivateSessionBus and FakeUserManager just build the command lines for it. The bus has to be
 * ready before a user manager is started on its address.
 */
#include "mcp/private_session_bus.h"

#include "util/c_string_array.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

extern char** environ;

namespace tonwick::mcp::testing {
namespace {

// Reads from `fd` until a line feed, the end, or the deadline.
std::string read_first_line(int fd, std::chrono::steady_clock::time_point deadline) {
  std::string text;
  while (text.find('\n') == std::string::npos) {
    // Worked out anew on each round, so output arriving in pieces cannot stretch the wait beyond
    // the deadline.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return "";
    pollfd ready{fd, POLLIN, 0};
    if (::poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[256];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    // An end or an error before the line feed counts as no line, even if some text came.
    if (count <= 0) return "";
    text.append(buffer, static_cast<std::size_t>(count));
  }
  return text.substr(0, text.find('\n'));
}

std::string bus_address(const std::filesystem::path& folder) { return "unix:path=" + (folder / "bus").string(); }

}  // namespace

ReadyProcess::ReadyProcess(const std::vector<std::string>& argv) {
  int output[2];
  // Both ends close on exec; the child keeps just the copy that adddup2 makes as its standard
  // output.
  if (::pipe2(output, O_CLOEXEC) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  auto arguments = c_string_array(argv);
  if (::posix_spawnp(&pid_, arguments[0], &actions, nullptr, arguments.data(), environ) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  ::close(output[1]);
  // The parent's write end is closed by now, so a child that exits early ends the read at once
  // instead of after 30 s.
  if (pid_ > 0) first_line_ = read_first_line(output[0], std::chrono::steady_clock::now() + std::chrono::seconds(30));
  ::close(output[0]);
}

ReadyProcess::~ReadyProcess() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  ::waitpid(pid_, nullptr, 0);
}

PrivateSessionBus::PrivateSessionBus(const std::filesystem::path& folder)
    : address_(bus_address(folder)),
      daemon_({"dbus-daemon", "--config-file=" TONWICK_SESSION_BUS_CONFIG, "--address=" + address_,
               "--nofork", "--nopidfile", "--print-address=1"}) {}

FakeUserManager::FakeUserManager(const std::string& address, const std::vector<std::string>& entries)
    : process_([&] {
        std::vector<std::string> argv{TONWICK_FAKE_USER_MANAGER, address};
        argv.insert(argv.end(), entries.begin(), entries.end());
        return argv;
      }()) {}

}  // namespace tonwick::mcp::testing
