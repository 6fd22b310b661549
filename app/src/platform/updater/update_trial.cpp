#include "platform/updater/update_trial.h"

#include "util/os_error.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace tonwick {
namespace {

// Everything below up to UpdateTrial::watch_in_background runs in the forked
// watcher of a threaded process: system calls only, no allocation.

constexpr char kEndedReason[] = "the new version ended before it showed its window";
constexpr std::chrono::milliseconds kPollStep{100};

// True unless the file is certainly gone.
bool present(const char* path) {
  return ::faccessat(AT_FDCWD, path, F_OK, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
}

// Waits up to `timeout_ms` (-1: without end) for the program of the pidfd to end; true once it has.
bool ended_within(int program, int timeout_ms) {
  pollfd watched{.fd = program, .events = POLLIN, .revents = 0};
  const int ready = ::poll(&watched, 1, timeout_ms);
  return ready > 0 && (watched.revents & POLLIN) != 0;
}

void end_program(int program) {
  (void)::syscall(SYS_pidfd_send_signal, program, SIGKILL, nullptr, 0);
  while (true) {
    pollfd watched{.fd = program, .events = POLLIN, .revents = 0};
    const int ready = ::poll(&watched, 1, -1);
    if (ready > 0 || (ready < 0 && errno != EINTR)) return;
  }
}

std::size_t length_of(const char* text) {
  std::size_t length = 0;
  while (text[length] != '\0') ++length;
  return length;
}

void append_line(const char* path, const char* line) {
  const int fd = ::open(path, O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  (void)!::write(fd, "\n", 1);
  (void)!::write(fd, line, length_of(line));
  ::close(fd);
}

void reset_signals() {
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (signal != SIGKILL && signal != SIGSTOP) (void)::sigaction(signal, &standard, nullptr);
  }
  sigset_t none;
  sigemptyset(&none);
  (void)::sigprocmask(SIG_SETMASK, &none, nullptr);
}

// Leaves the watcher only standard input, output and error and the pidfd: it
// must not hold the data folder's lock, sockets or the display of the program it watches.
void close_other_descriptors(int kept) {
  if (kept > 3) (void)::close_range(3, static_cast<unsigned>(kept) - 1, 0);
  (void)::close_range(static_cast<unsigned>(kept) + 1, ~0U, 0);
}

[[noreturn]] void run_watcher(const UpdateTrial& trial, int program, const FolderRenamer& renamer,
                              char* const arguments[]) {
  reset_signals();
  close_other_descriptors(program);
  const TrialOutcome outcome = trial.watch(program, renamer);
  if (outcome == TrialOutcome::confirmed) ::_exit(0);
  ::execv(trial.program_to_start(outcome), arguments);
  ::_exit(127);
}

std::string limit_text(std::chrono::milliseconds limit) {
  if (limit.count() % 1000 == 0) return std::to_string(limit.count() / 1000) + " s";
  return std::to_string(limit.count()) + " ms";
}

}  // namespace

UpdateTrial::UpdateTrial(const InstalledUpdate& installed, std::chrono::milliseconds limit)
    : limit_(limit),
      program_folder_(installed.program_folder.string()),
      previous_(installed.previous.string()),
      aside_((installed.staging / "rejected").string()),
      marker_((installed.staging / kTrialMarkerName).string()),
      report_((installed.staging / kFailedReportName).string()),
      restored_program_((installed.program_folder / "Tonwick").string()),
      kept_program_((installed.previous / "Tonwick").string()),
      timeout_reason_("the new version did not show its window within " + limit_text(limit)) {}

TrialOutcome UpdateTrial::watch(int program, const FolderRenamer& renamer) const {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + limit_;
  const char* reason = kEndedReason;
  while (present(marker_.c_str())) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      reason = timeout_reason_.c_str();
      break;
    }
    if (ended_within(program, static_cast<int>(std::min(left, kPollStep).count()))) break;
  }
  // The claim: a confirmation that comes after it finds no marker, and one that came first wins.
  if (std::rename(marker_.c_str(), report_.c_str()) != 0 && errno == ENOENT) return TrialOutcome::confirmed;
  end_program(program);
  append_line(report_.c_str(), reason);
  const SwapResult swapped = swap_folders(program_folder_.c_str(), previous_.c_str(), aside_.c_str(), renamer);
  return swapped.outcome == SwapOutcome::swapped ? TrialOutcome::restored : TrialOutcome::not_restored;
}

const char* UpdateTrial::program_to_start(TrialOutcome outcome) const {
  return outcome == TrialOutcome::not_restored ? kept_program_.c_str() : restored_program_.c_str();
}

std::expected<void, std::string> UpdateTrial::watch_in_background(char* const arguments[]) const {
  const int program = static_cast<int>(::syscall(SYS_pidfd_open, ::getpid(), 0));
  if (program < 0) return std::unexpected(last_os_error_text());
  const FolderRenamer renamer;
  const pid_t child = ::fork();
  if (child == 0) {
    // The watcher's own parent ends at once, so that the watcher is nobody's
    // child that is left unreaped: not the new program's, which knows nothing of it.
    if (::fork() != 0) ::_exit(0);
    run_watcher(*this, program, renamer, arguments);
  }
  const std::string failure = child < 0 ? last_os_error_text() : std::string();
  ::close(program);
  if (child < 0) return std::unexpected(failure);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return {};
}

}  // namespace tonwick
