#include "transport/bridge_client.h"
#include "transport/data_folder.h"

#include "bridge/bridge_fixture.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace tonwick {
namespace {

// tonwick_test_host started with a data folder of its own, as twk-mcp's tests start it.
class TestHostTest : public testing::Test {
 protected:
  void start(std::vector<std::string> extra_environment) {
    std::vector<std::string> environment = {"LOCALAPPDATA=" + base_.path().string()};
    for (char** variable = environ; *variable != nullptr; ++variable) {
      if (!std::string_view(*variable).starts_with("LOCALAPPDATA=")) environment.emplace_back(*variable);
    }
    environment.insert(environment.end(), extra_environment.begin(), extra_environment.end());
    std::vector<char*> envp;
    for (auto& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = TONWICK_TEST_HOST_PATH;
    std::string argument = "--mcp-launch";
    char* argv[] = {program.data(), argument.data(), nullptr};
    ASSERT_EQ(::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
  }

  // The exit status after SIGTERM.
  int stop() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

  void TearDown() override {
    if (pid_ > 0) stop();
  }

  std::filesystem::path data() const { return base_.path() / "Tonwick"; }

 private:
  TempFolder base_;
  pid_t pid_ = -1;
};

TEST_F(TestHostTest, ServesTheBridgeOfItsDataFolderUntilTerminated) {
  start({"TONWICK_TEST_MCP_ENABLED=1"});
  ASSERT_TRUE(eventually([&] { return read_bridge_status(data()).has_value(); }));
  const auto created =
      bridge_request(data(), "create_session", Json{{"title", "T"}, {"script", "S"}, {"goal", "G"}}, {});
  ASSERT_TRUE(created) << created.error();
  EXPECT_TRUE(std::filesystem::exists(data() / "library.json"));

  const int status = stop();
  EXPECT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(TestHostTest, AccessStaysOffUnlessAsked) {
  start({});
  ASSERT_TRUE(eventually([&] { return read_bridge_status(data()).has_value(); }));
  EXPECT_EQ(bridge_request(data(), "get_status", Json::object(), {}), std::unexpected(std::string("mcp_disabled")));
}

}  // namespace
}  // namespace tonwick
