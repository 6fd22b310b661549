// twk-mcp as a program: started with pipes like an MCP client starts it, with
// the test host copied beside it as "Tonwick".

#include "test_support/eventually.h"
#include "test_support/temp_folder.h"
#include "util/atomic_file.h"
#include "util/file_descriptor.h"
#include "util/json_reader.h"
#include "util/json_writer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace tonwick {
namespace {

// twk-mcp started on two pipes, with LOCALAPPDATA as its only environment.
class ServerProcess {
 public:
  ServerProcess(const std::filesystem::path& program, const std::filesystem::path& local_app_data) {
    int input[2];
    int output[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0) std::abort();
    to_server_ = input[1];
    from_server_ = output[0];
    input_pipe_ = pipe_name(input[0]);
    output_pipe_ = pipe_name(output[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    std::string path = program.string();
    std::string environment = "LOCALAPPDATA=" + local_app_data.string();
    char* argv[] = {path.data(), nullptr};
    char* envp[] = {environment.data(), nullptr};
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp) != 0) std::abort();
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
  }
  ~ServerProcess() {
    close_input();
    if (pid_ > 0) wait_for_exit();
    ::close(from_server_);
  }

  void send(const Json& message) {
    std::string line = to_compact_json(message) + "\n";
    ASSERT_TRUE(write_all(to_server_, line));
  }

  // The next line that carries `id`, or nothing when none comes within 30 s.
  std::optional<Json> answer(const Json& id) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
      for (std::size_t end; (end = pending_.find('\n')) != std::string::npos;) {
        auto message = parse_json(pending_.substr(0, end));
        pending_.erase(0, end + 1);
        if (message && message->contains("id") && (*message)["id"] == id) return *message;
      }
      pollfd ready{from_server_, POLLIN, 0};
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(from_server_, buffer, sizeof buffer);
      if (got <= 0) return std::nullopt;
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    return std::nullopt;
  }

  void close_input() {
    if (to_server_ >= 0) ::close(to_server_);
    to_server_ = -1;
  }

  int wait_for_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  // "pipe:[inode]" of the two pipes that connect us with the server.
  std::vector<std::string> pipes() const { return {input_pipe_, output_pipe_}; }

 private:
  static std::string pipe_name(int fd) {
    struct stat info {};
    ::fstat(fd, &info);
    return "pipe:[" + std::to_string(info.st_ino) + "]";
  }

  pid_t pid_ = -1;
  int to_server_ = -1;
  int from_server_ = -1;
  std::string input_pipe_;
  std::string output_pipe_;
  std::string pending_;
};

std::string read_text(const std::filesystem::path& path) { return read_file(path).value_or(""); }

// The process whose executable is `program`, if one runs.
std::optional<pid_t> process_running(const std::filesystem::path& program) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::error_code unreadable;
    if (std::filesystem::read_symlink(entry.path() / "exe", unreadable) == program) return std::stoi(name);
  }
  return std::nullopt;
}

// Field `index` (1-based, as in proc(5)) of /proc/<pid>/stat.
std::string stat_field(pid_t pid, int index) {
  const std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::string field;
  for (int i = 3; i <= index; ++i) fields >> field;
  return field;
}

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
    const auto library = data_.path() / "Tonwick" / "library.json";
    std::filesystem::create_directories(library.parent_path());
    const Json permissions{{"enabled", true}, {"library", true}, {"taxonomy_manage", true},
                           {"taxonomy_read", true}, {"transcript", true}};
    if (!write_file_atomic(library, to_compact_json(Json{{"schema", 1}, {"permissions", permissions}}))) std::abort();
  }
  ~ProgramBesideApplication() override {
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
  server.send(Json{{"jsonrpc", "2.0"},
                   {"id", 1},
                   {"method", "tools/call"},
                   {"params", {{"name", "start_practice"}, {"arguments", practice}}}});
  const auto started = server.answer(1);
  ASSERT_TRUE(started);
  EXPECT_EQ((*started)["result"]["isError"], false) << *started;
  EXPECT_TRUE((*started)["result"]["structuredContent"].contains("session_id")) << *started;

  const auto host = process_running(application_);
  ASSERT_TRUE(host);
  const std::string process = "/proc/" + std::to_string(*host);
  EXPECT_EQ(read_text(process + "/cmdline"), application_.string() + '\0' + "--mcp-launch" + '\0');
  EXPECT_EQ(stat_field(*host, 6), std::to_string(*host));  // leads a session of its own
  for (const auto& entry : std::filesystem::directory_iterator(process + "/fd")) {
    const std::string fd = entry.path().filename().string();
    const std::string target = std::filesystem::read_symlink(entry.path()).string();
    if (fd == "0" || fd == "1" || fd == "2") {
      EXPECT_EQ(target, "/dev/null") << fd;
    }
    for (const auto& pipe : server.pipes()) EXPECT_NE(target, pipe) << fd;
  }

  server.send(Json{{"jsonrpc", "2.0"}, {"id", 2}, {"method", "tools/call"}, {"params", {{"name", "get_status"}}}});
  const auto status = server.answer(2);
  ASSERT_TRUE(status);
  EXPECT_EQ((*status)["result"]["isError"], false) << *status;
  EXPECT_EQ((*status)["result"]["structuredContent"].value("available", false), true) << *status;

  // The server ends with its input; the application it started keeps running.
  server.close_input();
  const int exit_status = server.wait_for_exit();
  EXPECT_TRUE(WIFEXITED(exit_status) && WEXITSTATUS(exit_status) == 0) << exit_status;
  EXPECT_FALSE(ended(*host));
}

}  // namespace
}  // namespace tonwick
