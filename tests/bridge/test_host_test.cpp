/*
 * Runs the test host as a child process and checks its start, its main window, its bridge and its
 * clean-up from outside. Each test has its own base folder, handed over through LOCALAPPDATA, so
 * all hosts of one test share one data folder. start keeps a host running with JSON lines going
 * over two pipes, while run_to_end spawns a further one and waits for it. start must come before
 * request, send_line or stop, and tests that talk to the bridge first wait until its status can be
 * read.
 */
#include "transport/bridge_client.h"
#include "transport/data_folder.h"
#include "util/file_descriptor.h"

#include "bridge/bridge_fixture.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <vector>

extern char** environ;

namespace tonwick {
namespace {

// tonwick_test_host started with a data folder of its own, as twk-mcp's tests
// start it, its command channel on two pipes and its standard error in a file.
class TestHostTest : public ::testing::Test {
 protected:
  ~TestHostTest() override {
    // A failed ASSERT leaves a test early, so the host is ended here, before the members and the
    // base folder go. The check of pid_ matters because kill with -1 would signal every process
    // this user may signal.
    if (pid_ > 0) stop();
  }

  // Starts the host with `arguments` after the program path.
  void start(const std::vector<std::string>& arguments, const std::vector<std::string>& extra_environment = {}) {
    int input[2];
    int output[2];
    // Close-on-exec keeps these pipe ends out of the host. The dup2 actions below make copies on
    // descriptors 0 and 1 that stay open across the exec.
    ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
    ASSERT_EQ(::pipe2(output, O_CLOEXEC), 0);
    to_host_.emplace(input[1]);
    from_host_.emplace(output[0]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
    // Appended, because a later run_to_end in the same test writes to the same file.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_file().c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    pid_ = spawn(arguments, extra_environment, &actions);
    // The host has its own copies by now. With output[1] still open here, read would not report
    // end of file when the host exits, and next_answer would wait out its whole limit.
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(output[1]);
  }

  // Runs the host with `arguments` to its end: its wait status.
  int run_to_end(const std::vector<std::string>& arguments) {
    // Leaves pid_ and the pipes alone, so a host from start keeps running beside this one. The raw
    // wait status goes back, for WIFEXITED and WEXITSTATUS to take apart, and the wait has no time
    // limit.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors_file().c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                     0600);
    const pid_t pid = spawn(arguments, {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
  }

  void send_line(std::string_view line) { EXPECT_TRUE(write_all(to_host_->get(), std::string(line) + "\n")); }

  // One request on the command channel and its answer.
  Json request(Json message) {
    // Ids count from 1 in each test. The answer is not matched by id, so each one has to be read
    // before the next request goes out.
    message["id"] = ++last_id_;
    send_line(message.dump());
    return next_answer();
  }

  // Bytes gather in pending_ until a newline ends an answer, and what follows stays for the next
  // call. With {"id":1}, a newline and {"id" in it, the newline is at 8: 8 bytes are parsed, 9 are
  // erased and {"id" remains. A timeout or a closed pipe records a failure and returns a default
  // Json.
  Json next_answer() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
      if (const std::size_t end = pending_.find('\n'); end != std::string::npos) {
        auto answer = parse_json(std::string_view(pending_).substr(0, end));
        // Must follow the parse, which reads a view into pending_.
        pending_.erase(0, end + 1);
        EXPECT_TRUE(answer) << answer.error();
        return answer.value_or(Json());
      }
      pollfd ready{from_host_->get(), POLLIN, 0};
      // Looked at after the buffer, so a line already received is returned even past the deadline.
      if (std::chrono::steady_clock::now() >= deadline) break;
      // The short timeout brings the loop back to the deadline about ten times a second, and an
      // interrupted poll is retried the same way.
      if (::poll(&ready, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = ::read(from_host_->get(), buffer, sizeof buffer);
      if (got <= 0) break;
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
    ADD_FAILURE() << "no answer from the test host";
    return Json();
  }

  Json main_window() { return request(Json{{"window_state", "main"}})["result"]; }

  // The exit status after SIGTERM.
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    // The process is reaped and its number may be used again, so the destructor must not signal
    // it.
    pid_ = -1;
    return status;
  }

  std::filesystem::path data() const { return base_.path() / "Tonwick"; }
  void seed(const std::vector<std::string>& files) {
    for (const std::string& file : files) {
      std::filesystem::create_directories((data() / file).parent_path());
      ASSERT_TRUE(write_file_atomic(data() / file, "bytes")) << file;
    }
  }
  // Keeps the order of `files`, so a result can be compared with the list itself.
  std::vector<std::string> present(const std::vector<std::string>& files) const {
    std::vector<std::string> found;
    for (const std::string& file : files) {
      if (std::filesystem::exists(data() / file)) found.push_back(file);
    }
    return found;
  }
  std::string errors() const { return read_file(errors_file()).value_or(""); }
  std::string program() const { return TONWICK_TEST_HOST_PATH; }

 private:
  std::filesystem::path errors_file() const { return base_.path() / "stderr.txt"; }

  pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& extra_environment,
              const posix_spawn_file_actions_t* actions) {
    std::vector<std::string> environment = {"LOCALAPPDATA=" + base_.path().string()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      // The inherited value is left out, since with two entries of one name it is not certain
      // which the host would read.
      if (!std::string_view(*variable).starts_with("LOCALAPPDATA=")) environment.emplace_back(*variable);
    }
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    std::vector<char*> envp;
    // Pointers are taken only once the vector is complete, because adding to it could move the
    // strings. The strings must live until posix_spawn returns.
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> argv_texts = {program()};
    argv_texts.insert(argv_texts.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (auto& text : argv_texts) argv.push_back(text.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], actions, nullptr, argv.data(), envp.data()), 0);
    return pid;
  }

  // Declared first and so destroyed last, after the pipe ends.
  TempFolder base_;
  pid_t pid_ = -1;
  std::optional<FileDescriptor> to_host_;
  std::optional<FileDescriptor> from_host_;
  std::string pending_;
  int last_id_ = 0;
};

// How long a start may take before the wait is hopeless: the test host is a
// debug build with sanitizers, and other tests start programs at the same time.
constexpr std::chrono::seconds kStartLimit{60};

// What runs killed in the middle of their writes leave: a library's, a take's and
// a bridge status's temporary file.
const std::vector<std::string> kLeftovers = {
    ".library.json.aB3xZ9", "audio/.9e2f4a10-3b6d-4c8e-a1f7-c5d3b2e1f0a9.wav.Qw12Er", "MCPBridge/.status.json.Ab12Cd"};

TEST_F(TestHostTest, ServesTheBridgeOfItsDataFolderUntilTerminated) {
  start({"--mcp-launch"}, {"TONWICK_TEST_MCP_ENABLED=1"});
  ASSERT_TRUE(eventually([&] { return read_bridge_status(data()).has_value(); }, kStartLimit));
  const auto created =
      bridge_request(data(), "create_session", Json{{"title", "T"}, {"script", "S"}, {"goal", "G"}}, {});
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(std::filesystem::exists(data() / "library.json"));

  const int status = stop();
  // The host has to handle SIGTERM and exit by itself; a process killed by the signal would fail
  // WIFEXITED.
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TestHostTest, AccessStaysOffUnlessAsked) {
  start({"--mcp-launch"});
  ASSERT_TRUE(eventually([&] { return read_bridge_status(data()).has_value(); }, kStartLimit));
  // The bridge is up and answers, but without TONWICK_TEST_MCP_ENABLED it refuses the request.
  EXPECT_EQ(bridge_request(data(), "get_status", Json::object(), {}), std::unexpected(std::string("mcp_disabled")));
}

TEST_F(TestHostTest, MainStaysHiddenUntilALaterStartByTheUser) {
  start({"--mcp-launch"});
  EXPECT_EQ(main_window(), (Json{{"exists", true}, {"visible", false}, {"focused", false}, {"minimized", false}}));

  // Later starts hand their arguments over and end with status 0: one by twk-mcp
  // changes nothing, one by the user brings "main" forward.
  const int by_server = run_to_end({"--mcp-launch"});
  EXPECT_TRUE(WIFEXITED(by_server) && WEXITSTATUS(by_server) == 0) << by_server;
  const int by_user = run_to_end({});
  EXPECT_TRUE(WIFEXITED(by_user) && WEXITSTATUS(by_user) == 0) << by_user;
  // Polled, as the running host may act on the handed-over start only after the later process has
  // ended.
  ASSERT_TRUE(eventually([&] { return main_window()["visible"] == true; }, kStartLimit));
  EXPECT_EQ(main_window(), (Json{{"exists", true}, {"visible", true}, {"focused", true}, {"minimized", false}}));
}

TEST_F(TestHostTest, StartedByTheUserShowsMain) {
  start({});
  EXPECT_EQ(main_window()["visible"], true);
}

TEST_F(TestHostTest, TheChannelAnswersEveryRequestLine) {
  start({"--mcp-launch"});
  // The ids 1 to 4 rely on a fresh fixture with no other request in between. main_window uses up
  // ids too, so it comes after them.
  EXPECT_EQ(request(Json{{"command", "no_such_command"}}),
            (Json{{"id", 1}, {"error", "unknown command: no_such_command"}}));
  EXPECT_EQ(request(Json{{"event", "moved"}}), (Json{{"id", 2}, {"error", "unknown event: moved"}}));
  EXPECT_EQ(request(Json{{"something", "else"}}), (Json{{"id", 3}, {"error", "unknown request"}}));
  // Closing "main" ends the program: the close waits for a take that may be recording, then "main" goes.
  EXPECT_EQ(request(Json{{"event", "close_requested"}, {"window", "main"}}), (Json{{"id", 4}, {"result", "prevent"}}));
  EXPECT_TRUE(eventually([&] { return main_window() == Json{{"exists", false}}; }, kStartLimit));

  // Sent as a bare line, because request adds an id and so needs an object. With no id to repeat,
  // the answer carries null.
  send_line("[1]");
  const Json invalid = next_answer();
  EXPECT_EQ(invalid["id"], nullptr);
  EXPECT_EQ(invalid["error"], "invalid request: not an object");
}

TEST_F(TestHostTest, AFailedSetupIsReportedAndEndsTheProgram) {
  std::filesystem::create_directories(data());
  ASSERT_TRUE(write_file_atomic(data() / "library.json", R"({"schema":7})"));
  const int status = run_to_end({});
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
  EXPECT_EQ(errors(), "Failed to setup app: unsupported_library_version\n");
  EXPECT_FALSE(std::filesystem::exists(bridge_dir(data()) / kStatusFileName));
}

TEST_F(TestHostTest, AStartRemovesWhatKilledRunsLeftAndKeepsTheRest) {
  const std::string referenced = "audio/0b7c9a3e-8c55-4d0e-9a61-3f1f2f8f6c01.wav";
  // The second take is not in the library and must still be kept. The last two names are near
  // misses: one is the library's with another ending, the other has a leftover's ending but no id
  // in its name.
  const std::vector<std::string> kept = {referenced, "audio/5d1e7c44-0f6a-4b4e-8f0d-7a2b9c3e1d52.wav",
                                         ".library.json.bak", "audio/.not-a-take.wav.Qw12Er"};
  seed(kept);
  seed(kLeftovers);
  ASSERT_TRUE(write_file_atomic(data() / "library.json",
                                R"({"schema":1,"recordings":[{"id":"0b7c9a3e-8c55-4d0e-9a61-3f1f2f8f6c01",)"
                                R"("take_id":"0b7c9a3e-8c55-4d0e-9a61-3f1f2f8f6c01","title":"T"}]})"));

  start({"--mcp-launch"});
  ASSERT_TRUE(eventually([&] { return read_bridge_status(data()).has_value(); }, kStartLimit));
  // Checked as soon as the status can be read, so the clean-up has to be over before the bridge
  // reports itself.
  EXPECT_EQ(present(kLeftovers), std::vector<std::string>{});
  EXPECT_EQ(present(kept), kept);
  EXPECT_TRUE(std::filesystem::exists(data() / "library.json"));
}

TEST_F(TestHostTest, ALaterStartThatFindsTheProgramRunningRemovesNothing) {
  start({"--mcp-launch"});
  // The leftovers are seeded only after this wait, or the host's own start could remove them.
  ASSERT_TRUE(eventually([&] { return read_bridge_status(data()).has_value(); }, kStartLimit));
  seed(kLeftovers);  // as the running program's writes in progress

  const int later = run_to_end({"--mcp-launch"});
  EXPECT_TRUE(WIFEXITED(later) && WEXITSTATUS(later) == 0) << later;
  EXPECT_EQ(present(kLeftovers), kLeftovers);
}

}  // namespace
}  // namespace tonwick
