/*
 * Sends real client calls through the bridge folder to the real studio, which the bridge loop
 * serves on a second thread. A test first waits until a status can be read, since a call depends
 * on it, then calls and compares the returned value or error text. The loop shares
 * application_lock_ with the test thread, so a test takes that lock before it changes the store of
 * the running studio.
 */
#include "shell/bridge_service.h"
#include "transport/bridge_client.h"

#include "bridge/bridge_fixture.h"
#include "test_support/bridge_host.h"
#include "test_support/studio_fixture.h"

namespace tonwick {
namespace {

// The real studio and library served by the bridge loop on its own thread, as in the application.
class BridgeRoundTripTest : public StudioTest {
 protected:
  void SetUp() override {
    StudioTest::SetUp();
    // No lock is needed yet, because the loop starts further down.
    store().db.permissions.enabled = true;
    auto prepared = init_bridge(root());
    ASSERT_TRUE(prepared) << prepared.error();
    host_.emplace(*prepared);
    loop_ = start_bridge_thread(*host_, studio(), application_lock_);
  }
  // Also runs when SetUp failed before the thread was started; loop_ is then not joinable and
  // there is nothing to wait for.
  void TearDown() override {
    loop_.request_stop();
    if (loop_.joinable()) loop_.join();
  }

  // Waits on the test thread for the answer, so the caller must not hold application_lock_, which
  // the loop was given too.
  std::expected<Json, std::string> call(std::string_view name, const Json& arguments) {
    return bridge_request(root(), name, arguments, {});
  }

  // Unlike entries() of the folder fixture this lists temporary files as well, so a leftover of
  // either side shows up.
  std::set<std::string> bridge_entries() const {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(host_->folder.path())) {
      names.insert(entry.path().filename());
    }
    return names;
  }

  std::mutex application_lock_;
  std::optional<BridgeHost> host_;
  // Declared last and so destroyed first: the thread is joined while the host and the lock it uses
  // still exist.
  std::jthread loop_;
};

TEST_F(BridgeRoundTripTest, SessionCreatedThroughTheBridgeIsInTheLibrary) {
  ASSERT_TRUE(eventually([&] { return read_bridge_status(root()).has_value(); }));
  const auto created = call("create_session", Json{{"title", "Vowels"}, {"script", "a e i o u"}, {"goal", "clear"}});
  ASSERT_TRUE(created) << created.error();
  const std::string session_id = created->at("session_id").get<std::string>();

  // Read from disk without waiting, so the session has to be saved by the time its answer arrives.
  const auto library = read_file(root() / "library.json");
  ASSERT_TRUE(library);
  const auto saved = parse_json(*library);
  ASSERT_TRUE(saved) << saved.error();
  bool found = false;
  for (const auto& session : saved->at("sessions")) found = found || session.at("id") == session_id;
  EXPECT_TRUE(found) << *library;

  const auto listed = call("list_sessions", Json::object());
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_EQ(listed->at("sessions").size(), 1u);
  EXPECT_EQ(bridge_entries(), std::set<std::string>{"status.json"});
}

TEST_F(BridgeRoundTripTest, ToolErrorsAndCatalogueChecksComeBackAsErrors) {
  ASSERT_TRUE(eventually([&] { return read_bridge_status(root()).has_value(); }));
  EXPECT_EQ(call("get_session", Json{{"session_id", "67e55044-10b1-426f-9247-bb680e5fe0c8"}}),
            std::unexpected(std::string("session_not_found")));
  EXPECT_EQ(call("no_such_tool", Json::object()), std::unexpected(std::string("unknown_tool")));
  const auto invalid = call("create_session", Json{{"title", ""}});
  ASSERT_FALSE(invalid);
  EXPECT_TRUE(invalid.error().starts_with("invalid_arguments: ")) << invalid.error();
}

TEST_F(BridgeRoundTripTest, SwitchedOffAccessIsRefusedFromTheStatus) {
  {
    std::lock_guard lock(application_lock_);
    store().db.permissions.enabled = false;
  }
  // Waits for the loop to publish the change, because the client's refusal rests on the status
  // file.
  ASSERT_TRUE(eventually([&] {
    auto status = read_bridge_status(root());
    return status && status->at("enabled") == false;
  }));
  EXPECT_EQ(call("list_sessions", Json::object()), std::unexpected(std::string("mcp_disabled")));
  EXPECT_EQ(bridge_entries(), std::set<std::string>{"status.json"});
}

TEST_F(BridgeRoundTripTest, RequestWithoutNameReachesTheStudioWithTheEmptyName) {
  ASSERT_TRUE(eventually([&] { return read_bridge_status(root()).has_value(); }));
  // Written by hand, because call() would put in a name. The token and a time 15 seconds ahead let
  // it pass the checks before the tool lookup.
  const Json request{{"token", host_->token}, {"expires_at", now_ms() + 15000}};
  ASSERT_TRUE(write_json_atomic(host_->folder.fd(), "n.request.json", request));
  const auto answer = host_->folder.path() / "n.response.json";
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(answer); }));
  EXPECT_EQ(read_file(answer), R"({"error":"unknown_tool"})");
}

}  // namespace
}  // namespace tonwick
