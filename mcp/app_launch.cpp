/*
 * Locates the desktop program in the folder of the running executable and starts it detached
 * through posix_spawn. The executable's path is read from the /proc/self/exe link, and its parent
 * folder gives the program's path. A spawn first fills a SpawnSetup with the child's signal state
 * and descriptors, then hands it to posix_spawn. Failed system calls come back as text that names
 * the path concerned.
 */
#include "mcp/app_launch.h"

#include "util/c_string_array.h"
#include "util/os_error.h"
#include "util/utf8.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <system_error>

namespace tonwick::mcp {
namespace {

// posix_spawn's attributes and file actions, released whatever happens.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawnattr_init(&attributes_);
    posix_spawn_file_actions_init(&actions_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attributes_);
  }
  // A copy would make two destructors destroy the same attributes and actions.
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // 0 or the errno value of the first step that failed.
  int prepare() {
    sigset_t none;
    sigset_t reset;
    sigemptyset(&none);
    sigemptyset(&reset);
    // The server ignores SIGPIPE and SIGCHLD; the application gets the defaults back.
    sigaddset(&reset, SIGPIPE);
    sigaddset(&reset, SIGCHLD);
    // The two signal sets take effect only with their flags set here.
    int error = posix_spawnattr_setflags(&attributes_, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK |
                                                           POSIX_SPAWN_SETSIGDEF);
    // The child would otherwise inherit the signals blocked in the calling thread.
    if (error == 0) error = posix_spawnattr_setsigmask(&attributes_, &none);
    if (error == 0) error = posix_spawnattr_setsigdefault(&attributes_, &reset);
    if (error == 0) error = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (error == 0) error = posix_spawn_file_actions_addopen(&actions_, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    // File actions run in the order added, so standard output is already /dev/null when standard
    // error becomes its duplicate.
    if (error == 0) error = posix_spawn_file_actions_adddup2(&actions_, STDOUT_FILENO, STDERR_FILENO);
    // Closes descriptors 3 and up, including those opened without close-on-exec.
    if (error == 0) error = posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1);
    return error;
  }

  const posix_spawnattr_t* attributes() const { return &attributes_; }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }

 private:
  posix_spawnattr_t attributes_;
  posix_spawn_file_actions_t actions_;
};

// The system's error text, then the path it concerns, as the tool's other error texts add their detail.
std::string launch_error_text(int error_number, const std::filesystem::path& path) {
  return os_error_text(error_number) + ": " + utf8_lossy(path.native());
}

}  // namespace

std::expected<std::filesystem::path, std::string> own_executable_path() {
  const std::filesystem::path link = "/proc/self/exe";
  std::error_code error;
  // The error_code overload reports a failed read here instead of throwing.
  auto path = std::filesystem::read_symlink(link, error);
  if (error) return std::unexpected(launch_error_text(error.value(), link));
  return path;
}

std::expected<std::filesystem::path, std::string> application_beside_server() {
  const auto own = own_executable_path();
  if (!own) return own;
  // For /opt/x/twk-mcp this gives /opt/x/Tonwick.
  return own->parent_path() / "Tonwick";
}

std::expected<void, std::string> spawn_application(const std::filesystem::path& program,
                                                   const std::vector<std::string>& environment) {
  SpawnSetup setup;
  if (const int error = setup.prepare(); error != 0) return std::unexpected(launch_error_text(error, program));
  // argv takes pointers to writable characters, so both strings are locals that outlive the spawn
  // call.
  std::string program_text = program.string();
  std::string argument = "--mcp-launch";
  std::array<char*, 3> argv = {program_text.data(), argument.data(), nullptr};
  auto envp = c_string_array(environment);
  pid_t child = 0;
  const int error = posix_spawn(&child, program_text.c_str(), setup.actions(), setup.attributes(), argv.data(),
                                envp.data());
  // posix_spawn returns the error number itself and does not report through errno.
  if (error != 0) return std::unexpected(launch_error_text(error, program));
  return {};
}

}  // namespace tonwick::mcp
