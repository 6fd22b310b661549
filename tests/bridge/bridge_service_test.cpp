/*
 * Drives the bridge service one pass at a time, with a fake studio and a clock set by hand, and
 * judges it by the files, recorded calls and log lines it leaves. A pass ticks the studio,
 * refreshes the status when due, checks and answers requests, and clears entries that are unusable
 * or too old. Tests put files into the bridge folder, set the clock, run a pass and compare the
 * folder's listing. Further tests cover the folder's preparation by init_bridge and the loop that
 * repeats passes until it is stopped, told to end, or a pass throws.
 */
#include "shell/bridge_service.h"

#include "bridge/bridge_fixture.h"
#include "shell/poisonable_mutex.h"
#include "transport/bridge_client.h"
#include "util/uuid.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <functional>
#include <stdexcept>

namespace tonwick {
namespace {


// Prepares a fresh bridge folder and a service for each test, with no thread of its own: the test
// decides when a pass runs and what time it sees.
class BridgeServiceTest : public BridgeFolderTest {
 protected:
  void SetUp() override {
    auto prepared = init_bridge(data());
    ASSERT_TRUE(prepared) << prepared.error();
    host_.emplace(*prepared);
    service_.emplace(*host_);
  }

  // Runs on the calling thread, so the results are on disk when it returns.
  void pass() { service_->serve_pass(studio_, options_); }

  // "enabled" and "updated_at" of "status.json"; nothing when it cannot be read.
  std::optional<std::pair<bool, std::int64_t>> written_status() const {
    auto status = read_json("status.json");
    if (!status) return std::nullopt;
    return std::pair{status->at("enabled").get<bool>(), status->at("updated_at").get<std::int64_t>()};
  }

  // Expires at kNow, the last millisecond at which it is still accepted; moving the clock on by
  // one makes it expired.
  Json valid_request(Json name = "get_status", Json arguments = Json::object()) const {
    return Json{{"token", host_->token}, {"expires_at", kNow}, {"name", name}, {"arguments", arguments}};
  }

  std::optional<BridgeHost> host_;
  std::optional<BridgeService> service_;
  FakeBridgeStudio studio_;
  SetWallClock clock_{kNow};
  // Holds the address of clock_, so a later clock_.set counts from the next pass on without
  // touching the options.
  BridgePassOptions options_{.clock = &clock_, .show_main_window = {}};
};

TEST(BridgeInitTest, CreatesPrivateFoldersAndSweepsOldExchanges) {
  TempFolder root;
  // Neither level exists yet, so the parent folders have to be made too, and be private as well.
  const auto data = root.path() / "new" / "Tonwick";
  const auto bridge = bridge_dir(data);
  auto first = init_bridge(data);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(first->folder.path(), bridge);
  for (const auto& folder : {root.path() / "new", data, bridge}) {
    EXPECT_EQ(std::filesystem::status(folder).permissions(), std::filesystem::perms::owner_all) << folder;
  }

  // The suffix has to end the name: "x.request.json.bak" stays, while ".request.json", which is
  // all suffix, goes.
  const std::vector<std::string> swept = {"a.request.json", "b.response.json", ".request.json", "c.unanswered.json"};
  const std::vector<std::string> kept = {"status.json", ".a.request.json.Ab12Cd", "notes.txt", "x.request.json.bak"};
  for (const auto& name : swept) ASSERT_TRUE(write_file_atomic(bridge / name, "{}"));
  for (const auto& name : kept) ASSERT_TRUE(write_file_atomic(bridge / name, "{}"));
  auto second = init_bridge(data);
  ASSERT_TRUE(second) << second.error();
  std::set<std::string> left;
  for (const auto& entry : std::filesystem::directory_iterator(bridge)) left.insert(entry.path().filename());
  EXPECT_EQ(left, std::set<std::string>(kept.begin(), kept.end()));

  // A UUID in text form has 32 hex digits and 4 hyphens, hence 36. Each start makes a new token,
  // so requests written with the token of an earlier start are refused.
  EXPECT_TRUE(parse_uuid(first->token));
  EXPECT_EQ(first->token.size(), 36u);
  EXPECT_NE(first->token, second->token);
}

TEST(BridgeInitTest, ExistingFolderIsMadePrivateOrRefusedWhenAnotherUsersFolder) {
  TempFolder root;
  const auto bridge = bridge_dir(root.path());
  std::filesystem::create_directory(bridge);
  std::filesystem::permissions(bridge, std::filesystem::perms::all);
  ASSERT_TRUE(init_bridge(root.path()));
  EXPECT_EQ(std::filesystem::status(bridge).permissions(), std::filesystem::perms::owner_all);

  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user; CI runs as root";
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chown(bridge.c_str(), kNobody, kNobody), 0);
  // The first init_bridge narrowed the permissions. They are opened again so that the last check
  // can tell a folder left as it was from one that was changed before the refusal.
  std::filesystem::permissions(bridge, std::filesystem::perms::all);
  EXPECT_EQ(init_bridge(root.path()),
            std::unexpected("the folder belongs to another user (uid 65534): " + bridge.string()));
  EXPECT_EQ(std::filesystem::status(bridge).permissions(), std::filesystem::perms::all);
}

TEST(BridgeInitTest, FolderThatCannotBeMadeIsAnError) {
  TempFolder root;
  ASSERT_TRUE(write_file_atomic(root.path() / "file", "x"));
  // The data path is a regular file, so no folder can be made below it; 20 is ENOTDIR on Linux.
  EXPECT_EQ(init_bridge(root.path() / "file"), std::unexpected(std::string("Not a directory (os error 20)")));
}

TEST_F(BridgeServiceTest, PassTicksAndPublishesTheStatusFirst) {
  // The tick and the status do not depend on access being on; the status is how a client learns
  // that it is off.
  studio_.enabled = false;
  write_json("a.request.json", valid_request());
  pass();
  EXPECT_EQ(studio_.ticks, 1);
  EXPECT_EQ(read_file(bridge() / "status.json"),
            R"({"enabled":false,"token":")" + host_->token + R"(","updated_at":1700000000000})");

  // A clock before the epoch is published as 0. It also lies before the last write, which makes
  // the status due at once.
  clock_.set(-1);
  pass();
  EXPECT_EQ(read_json("status.json")->at("updated_at"), 0);
}

struct StatusStep {
  const char* name;
  std::int64_t now;
  bool enabled;
  std::int64_t written_at;  // "updated_at" in the file after the pass
};

// The steps run in order on one service, and each builds on the last write. Where written_at
// equals now the pass has to write; elsewhere the earlier stamp has to stay.
TEST_F(BridgeServiceTest, StatusIsWrittenOnlyWhenItChangedOrIsDueForRefresh) {
  // The refresh counts from the last write: after one at kNow, a pass at kNow + kStatusRefreshMs -
  // 1 leaves the file alone and one a millisecond later writes. A switch writes at once and
  // restarts the count, so the pass 50 ms after it writes nothing. A clock set back by even one
  // millisecond writes too, or the file would keep a stamp from the future.
  const std::vector<StatusStep> steps = {
      {"first pass", kNow, true, kNow},
      {"next pass", kNow + 50, true, kNow},
      {"just before the refresh", kNow + kStatusRefreshMs - 1, true, kNow},
      {"refresh due", kNow + kStatusRefreshMs, true, kNow + kStatusRefreshMs},
      {"access switched off", kNow + kStatusRefreshMs + 50, false, kNow + kStatusRefreshMs + 50},
      {"unchanged after the switch", kNow + kStatusRefreshMs + 100, false, kNow + kStatusRefreshMs + 50},
      {"access switched on", kNow + kStatusRefreshMs + 150, true, kNow + kStatusRefreshMs + 150},
      {"clock set back", kNow + 500, true, kNow + 500},
      {"clock set back by one millisecond", kNow + 499, true, kNow + 499},
      {"clock jumped ahead", kNow + 60'000, true, kNow + 60'000},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    clock_.set(step.now);
    studio_.enabled = step.enabled;
    pass();
    EXPECT_EQ(written_status(), std::pair(step.enabled, step.written_at));
  }
  EXPECT_EQ(entries(), std::set<std::string>{"status.json"});
}

struct FailedStatusCase {
  const char* name;
  // When the status cannot be written; the pass 50 ms later has to succeed.
  std::int64_t failing_at;
  bool enabled;  // at the failing pass and after it
};

TEST_F(BridgeServiceTest, FailedStatusWriteIsTriedAgainInTheNextPass) {
  const std::vector<FailedStatusCase> cases = {
      {"access switched off", kNow + 50, false},
      {"refresh", kNow + kStatusRefreshMs, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new service remembers nothing of the previous case, so its first pass writes the status
    // anew.
    service_.emplace(*host_);
    std::filesystem::remove_all(bridge() / "status.json");
    clock_.set(kNow);
    studio_.enabled = true;
    pass();
    ASSERT_EQ(written_status(), std::pair(true, kNow));

    // A folder in its place makes the rename fail.
    std::filesystem::remove(bridge() / "status.json");
    std::filesystem::create_directory(bridge() / "status.json");
    clock_.set(c.failing_at);
    studio_.enabled = c.enabled;
    pass();
    // The folder is still in the way, so the pass neither replaced nor removed it.
    EXPECT_EQ(entries(), std::set<std::string>{"status.json"});

    std::filesystem::remove(bridge() / "status.json");
    clock_.set(c.failing_at + 50);
    pass();
    // Nothing changed since the failed pass and no new refresh is due 50 ms later. The new stamp
    // therefore shows that the failed write was not remembered as done.
    EXPECT_EQ(written_status(), std::pair(c.enabled, c.failing_at + 50));
  }
}

TEST_F(BridgeServiceTest, TwkMcpFindsTheStatusFreshBetweenAllPasses) {
  // A minute of passes every 50 ms, one of them two seconds late as under a slow
  // tool; twk-mcp reads the status right after each pass and just before the next,
  // when it is oldest.
  constexpr int kLatePass = 619;  // 950 ms after a refresh
  std::set<std::int64_t> stamps;
  std::int64_t now = kNow;
  for (int passes = 0; passes < 1200; ++passes) {
    clock_.set(now);
    pass();
    stamps.insert(written_status()->second);
    // Pass 619 runs 619 * 50 = 30950 ms after the first. With the last refresh 950 ms before it
    // and the next pass 2000 ms after it, the oldest status read is 950 + 1999 = 2949 ms old, and
    // the client still has to accept it.
    const std::int64_t next = now + (passes == kLatePass ? 2000 : 50);
    for (const std::int64_t read_at : {now, next - 1}) {
      // The client judges the age by the same clock. The next round sets it to next, which is
      // later than both reads, so the service does not see time run backwards.
      clock_.set(read_at);
      ASSERT_TRUE(read_bridge_status(data(), clock_)) << "read " << read_at - kNow << " ms after the first pass";
    }
    now = next;
  }
  // The passes cover 1199 * 50 + 2000 = 61950 ms. More stamps than one per refresh period, plus
  // the first, would mean writes that were not due.
  EXPECT_LE(stamps.size(), static_cast<std::size_t>((now - kNow) / kStatusRefreshMs + 1));
}

TEST_F(BridgeServiceTest, TickErrorIsLoggedAndThePassGoesOn) {
  studio_.tick_result = std::unexpected("reference_playback_failed");
  write_json("a.request.json", valid_request());
  ::testing::internal::CaptureStderr();
  pass();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[practice] reference_playback_failed\n");
  // The request is answered in the very pass whose tick failed.
  EXPECT_EQ(read_json("a.response.json"), Json({{"result", {{"tool", "get_status"}}}}));
}

struct RequestCase {
  const char* name;
  // Builds the file's content from a valid request, so that each case differs from it in one
  // point.
  std::function<Json(const Json& valid)> request;
  std::optional<std::pair<std::string, Json>> call;  // what reaches the studio; nothing: refused
};

TEST_F(BridgeServiceTest, RequestsAreCheckedThenHandedToTheStudio) {
  // The returned functions run after with and without have returned, so they hold copies of the
  // member and its value.
  const auto with = [](const char* member, Json value) {
    return [=](const Json& valid) {
      Json request = valid;
      request[member] = value;
      return request;
    };
  };
  const auto without = [](const char* member) {
    return [=](const Json& valid) {
      Json request = valid;
      request.erase(member);
      return request;
    };
  };
  const std::pair<std::string, Json> served{"get_status", Json::object()};
  // The bridge itself checks the token and the expiry: kNow is served at kNow, kNow - 1 is not.
  // Name and arguments are left to the studio, where a missing or mistyped name arrives as the
  // empty string and missing arguments as null.
  const std::vector<RequestCase> cases = {
      {"expiring this very millisecond", with("expires_at", kNow), served},
      {"expired one millisecond ago", with("expires_at", kNow - 1), std::nullopt},
      {"token of another instance", with("token", "0f8e7d6c-0000-4000-8000-000000000000"), std::nullopt},
      {"token missing", without("token"), std::nullopt},
      {"token not a string", with("token", nullptr), std::nullopt},
      {"expires_at missing", without("expires_at"), std::nullopt},
      {"expires_at negative", with("expires_at", -1), std::nullopt},
      {"expires_at a fraction", with("expires_at", double(kNow) + 0.5), std::nullopt},
      {"expires_at as text", with("expires_at", std::to_string(kNow)), std::nullopt},
      {"an array", [](const Json&) { return Json::array({1}); }, std::nullopt},
      {"no name", without("name"), std::pair<std::string, Json>{"", Json::object()}},
      {"name not a string", with("name", 5), std::pair<std::string, Json>{"", Json::object()}},
      {"no arguments", without("arguments"), std::pair<std::string, Json>{"get_status", nullptr}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    studio_.calls.clear();
    write_json("x.request.json", c.request(valid_request()));
    pass();
    if (c.call) {
      ASSERT_EQ(studio_.calls.size(), 1u);
      EXPECT_EQ(studio_.calls[0], *c.call);
      EXPECT_EQ(read_json("x.response.json"), Json({{"result", {{"tool", c.call->first}}}}));
    } else {
      EXPECT_TRUE(studio_.calls.empty());
      // Every refusal reads the same, so the answer does not tell a wrong token from a late
      // request.
      EXPECT_EQ(read_json("x.response.json"), Json({{"error", "expired_request"}}));
    }
    EXPECT_EQ(entries(), (std::set<std::string>{"status.json", "x.response.json"}));
    // The next case uses the same file name, and an old answer would hide a missing one.
    std::filesystem::remove(bridge() / "x.response.json");
  }
}

TEST_F(BridgeServiceTest, ToolErrorsAreAnswered) {
  studio_.answer = [](std::string_view, const Json&) -> std::expected<Json, std::string> {
    return std::unexpected("session_not_found");
  };
  // An empty stem is served like any other; the answer is then named ".response.json".
  write_json(".request.json", valid_request("get_session", {{"session_id", "s"}}));
  pass();
  EXPECT_EQ(read_file(bridge() / ".response.json"), R"({"error":"session_not_found"})");
  EXPECT_EQ(entries(), (std::set<std::string>{"status.json", ".response.json"}));
}

// The answer's name taken by a folder that holds a file makes the answer's write
// fail as a full disk does, without needing one.
void block_answer(const std::filesystem::path& bridge, const std::string& request_name) {
  const auto answer = bridge / response_file_name_for(request_name);
  std::filesystem::create_directory(answer);
  // A folder with something inside cannot be removed as an empty one, so the name stays taken for
  // the whole pass.
  std::ofstream(answer / "inside") << "x";
}

// Files this process writes may not grow beyond `bytes` while it lives: a
// write beyond fails ("File too large"), as it fails on a disk without room.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit drops. With its default action, the first write beyond
  // the limit would end the process instead of failing.
  explicit FileSizeLimit(std::size_t bytes) : ignored_(std::signal(SIGXFSZ, SIG_IGN)) {
    ::getrlimit(RLIMIT_FSIZE, &before_);
    rlimit lowered = before_;
    // Lowers the soft limit alone; the hard limit stays, so the destructor may raise it again
    // without privileges.
    lowered.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &lowered);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  // Undone in reverse order, so the signal gets its old effect back after the low limit is gone.
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &before_);
    std::signal(SIGXFSZ, ignored_);
  }

 private:
  void (*ignored_)(int);  // what SIGXFSZ did before, which would end the process
  rlimit before_{};
};

struct UnwrittenAnswerCase {
  const char* name;
  // Whether the mark can be written with its reason, or has to do without it.
  bool room_for_the_reason;
  std::string error;
};

// The tool ran, so twk-mcp must not report the call as lost: the request file
// becomes the mark that says so, with the reason where it has room, and one line is logged.
TEST_F(BridgeServiceTest, ClientIsToldACallThatRanButCouldNotBeAnsweredMayHaveBeenCarriedOut) {
  // Writing the answer onto the folder put there by block_answer fails with EISDIR, which is 21.
  const std::string reason = "Is a directory (os error 21)";
  const std::vector<UnwrittenAnswerCase> cases = {
      {"room for the reason", true, answer_not_written_error(reason)},
      {"no room for the reason", false, answer_not_written_error("")},
  };
  pass();  // the status the client needs
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    studio_.calls.clear();
    // Written by the client thread and read after the join, which makes the access orderly without
    // a lock. Declared before the thread, so it outlives it.
    std::optional<std::expected<Json, std::string>> outcome;
    std::jthread client([&] {
      BridgeFolder folder(data());
      outcome = bridge_request(folder, "create_memo", Json{{"title", "t"}, {"body", "b"}}, {}, {.wall = &clock_});
    });
    // The client picks the request's name, so the answer can be blocked only once the file is
    // there. Passes run on this thread alone, so none can serve the request in between.
    const std::string request_name = wait_for_request();
    block_answer(bridge(), request_name);
    testing::internal::CaptureStderr();
    {
      std::optional<FileSizeLimit> no_room;
      // One byte less than the full mark needs, so that one fails and the shorter mark without a
      // reason has to take its place. The clock still stands where it was at the first pass, so no
      // status write runs into the limit.
      if (!c.room_for_the_reason) no_room.emplace(unanswered_mark(reason).size() - 1);
      pass();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[bridge] the answer to create_memo could not be written: " + reason + "\n");
    client.join();
    EXPECT_EQ(*outcome, std::unexpected(c.error));
    ASSERT_EQ(studio_.calls.size(), 1u);
    EXPECT_EQ(studio_.calls[0].first, "create_memo");
    // The client has taken the mark away, and what is left under the answer's name is the blocking
    // folder. It is removed with its content before the next case.
    EXPECT_EQ(entries(), (std::set<std::string>{"status.json", response_file_name_for(request_name)}));
    std::filesystem::remove_all(bridge() / response_file_name_for(request_name));
  }
}

TEST_F(BridgeServiceTest, ExpiredRequestWhoseRefusalCannotBeWrittenIsOnlyRemoved) {
  write_json("x.request.json", valid_request("create_memo", Json{{"title", "t"}, {"body", "b"}}));
  block_answer(bridge(), "x.request.json");
  // One millisecond past the expiry. The tool does not run, so there is no call that may have been
  // carried out, and neither a mark nor a log line is due.
  clock_.set(kNow + 1);
  testing::internal::CaptureStderr();
  pass();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(studio_.calls.empty());
  EXPECT_EQ(entries(), (std::set<std::string>{"status.json", "x.response.json"}));
}

TEST_F(BridgeServiceTest, UnusableRequestFilesAreDeletedWithoutAnswer) {
  std::string padded = valid_request().dump();
  // Trailing spaces keep the JSON valid, so this file has exactly the largest size allowed and is
  // served; one more space makes it too large.
  padded.resize(kMaxRequestBytes, ' ');
  write_bytes("largest.request.json", padded);
  write_bytes("too-large.request.json", padded + " ");
  write_bytes("not-json.request.json", "{\"token\":");
  write_json("elsewhere.json", valid_request());
  // The target holds a valid request, yet the link must not be followed: the link goes, and the
  // target keeps its content.
  std::filesystem::create_symlink(bridge() / "elsewhere.json", bridge() / "link.request.json");
  // Without a writer on the other end, a blocking open would stop the pass here.
  ASSERT_EQ(::mkfifo((bridge() / "pipe.request.json").c_str(), 0600), 0);
  std::filesystem::create_directory(bridge() / "folder.request.json");
  // An empty folder with a request's name is removed, but one with content stays with everything
  // in it.
  std::filesystem::create_directory(bridge() / "full.request.json");
  write_bytes("full.request.json/inside", "kept");
  write_bytes("notes.txt", "mine");

  pass();
  EXPECT_EQ(entries(), (std::set<std::string>{"status.json", "largest.response.json", "elsewhere.json",
                                              "full.request.json", "notes.txt"}));
  // The one call comes from the largest file.
  EXPECT_EQ(studio_.calls.size(), 1u);
  EXPECT_EQ(read_file(bridge() / "elsewhere.json"), valid_request().dump());
  EXPECT_EQ(read_file(bridge() / "full.request.json" / "inside"), "kept");
}

// What twk-mcp would never take for a mark goes at once; the application's own
// mark waits for its reader.
TEST_F(BridgeServiceTest, EntriesNamedAsUnansweredMarksThatAreNoRegularFilesGoAtOnce) {
  write_bytes("elsewhere.json", kBareUnansweredMark);
  std::filesystem::create_symlink(bridge() / "elsewhere.json", bridge() / "link.unanswered.json");
  // A check that follows links would take this entry for missing and leave it there.
  std::filesystem::create_symlink(bridge() / "nowhere.json", bridge() / "dangling.unanswered.json");
  ASSERT_EQ(::mkfifo((bridge() / "pipe.unanswered.json").c_str(), 0600), 0);
  std::filesystem::create_directory(bridge() / "folder.unanswered.json");
  std::filesystem::create_directory(bridge() / "full.unanswered.json");
  write_bytes("full.unanswered.json/inside", "kept");
  // A regular file with a fresh time, so it has to stay until a client takes it or it grows too
  // old.
  write_bytes("mark.unanswered.json", kBareUnansweredMark);

  pass();
  EXPECT_EQ(entries(), (std::set<std::string>{"status.json", "elsewhere.json", "full.unanswered.json",
                                              "mark.unanswered.json"}));
  EXPECT_EQ(read_file(bridge() / "full.unanswered.json" / "inside"), "kept");
}

TEST_F(BridgeServiceTest, RequestOfAnotherUserIsDeletedUnread) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user; CI runs as root";
  write_json("theirs.request.json", valid_request());
  // Valid in everything but its owner. Neither a call nor an answer may come of it, just its
  // removal.
  ASSERT_EQ(::chown((bridge() / "theirs.request.json").c_str(), 65534, 65534), 0);
  pass();
  EXPECT_TRUE(studio_.calls.empty());
  EXPECT_EQ(entries(), std::set<std::string>{"status.json"});
}

// Entries of every kind that are no requests, and requests that can never be served.
void put_junk(const std::filesystem::path& bridge, int count) {
  // The five kinds take turns, so a count of 1000 makes 200 of each. A failed ASSERT_TRUE ends
  // this helper but not the test that called it.
  for (int i = 0; i < count; ++i) {
    const std::string id = new_id();
    switch (i % 5) {
      case 0: ASSERT_TRUE(write_file_atomic(bridge / (id + ".response.json"), "{}")); break;
      case 1: ASSERT_TRUE(write_file_atomic(bridge / ("notes-" + id + ".txt"), "not for the bridge")); break;
      // An empty folder with a request's name, which a pass can remove; the next kind has content
      // and stays in every pass.
      case 2: std::filesystem::create_directory(bridge / (id + ".request.json")); break;
      case 3:
        std::filesystem::create_directory(bridge / (id + ".request.json"));
        ASSERT_TRUE(write_file_atomic(bridge / (id + ".request.json") / "inside", "x"));
        break;
      default: ASSERT_TRUE(write_file_atomic(bridge / ("." + id + ".request.json.Ab12Cd"), "{")); break;
    }
  }
}

TEST_F(BridgeServiceTest, PassServesAtMost128RequestsWhateverElseLiesThere) {
  constexpr int kRequests = 140;
  put_junk(bridge(), 300);
  // More than one pass may serve, but few enough for two. The junk includes folders with request
  // names, which must not use up places meant for real requests.
  for (int i = 0; i < kRequests; ++i) write_json("r" + std::to_string(i) + ".request.json", valid_request());
  // Between passes the server takes its answers away, as it does.
  const auto pass_and_collect = [&] {
    pass();
    // Removing a name that does not exist does nothing, so requests not yet served need no check
    // here.
    for (int i = 0; i < kRequests; ++i) std::filesystem::remove(bridge() / ("r" + std::to_string(i) + ".response.json"));
  };
  pass_and_collect();
  // The fake studio keeps its calls across passes, so the second count is the total of both.
  EXPECT_EQ(studio_.calls.size(), kMaxRequestsPerPass);
  pass_and_collect();
  EXPECT_EQ(studio_.calls.size(), std::size_t{kRequests});
}

TEST_F(BridgeServiceTest, ThousandJunkEntriesDoNotDelayARequest) {
  put_junk(bridge(), 1000);
  write_json("call.request.json", valid_request());
  pass();
  EXPECT_EQ(read_json("call.response.json"), Json({{"result", {{"tool", "get_status"}}}}));

  // What can never become a request went; the rest is someone else's or waits for its time.
  std::size_t left = 0;
  for (const auto& entry : std::filesystem::directory_iterator(bridge())) {
    const std::string name = entry.path().filename();
    if (name.ends_with(kRequestSuffix)) {
      // Of the entries with a request's name, just the folders with content may remain.
      EXPECT_FALSE(std::filesystem::is_empty(entry.path())) << name;
    }
    ++left;
  }
  // 1000 entries less the 200 empty folders, plus the status and the answer, makes 802. The
  // request itself is gone, replaced by its answer.
  EXPECT_EQ(left, 1000 - 200 + 2);  // the empty folders went; "status.json" and the answer came
}

struct UnreadFileCase {
  const char* name;
  std::string file;
  std::int64_t age_ms;  // of its last write when the pass runs; negative: written in the future
  bool removed;
};

TEST_F(BridgeServiceTest, FilesNobodyReadsGoOnceTheyHaveLainThereLongEnough) {
  // The lifetime is inclusive: a file of exactly kUnreadFileLifetimeMs stays and one a millisecond
  // older goes. Old temporaries of requests and answers go too, but their random tail must have
  // six characters: "Ab12Cd" matches, "Ab12C" does not. Temporaries of the status and files with
  // other names stay at any age shown here.
  const std::vector<UnreadFileCase> cases = {
      {"answer just young enough", "a.response.json", kUnreadFileLifetimeMs, false},
      {"answer too old", "b.response.json", kUnreadFileLifetimeMs + 1, true},
      {"answer from the future", "c.response.json", -60'000, false},
      {"unanswered mark too old", "g.unanswered.json", kUnreadFileLifetimeMs + 1, true},
      {"request temporary too old", ".d.request.json.Ab12Cd", kUnreadFileLifetimeMs + 1, true},
      {"answer temporary too old", ".e.response.json.Ab12Cd", kUnreadFileLifetimeMs + 1, true},
      {"status temporary", ".status.json.Ab12Cd", kUnreadFileLifetimeMs + 1, false},
      {"a file of another name", "notes.txt", kUnreadFileLifetimeMs + 1, false},
      {"a near miss of the temporary form", ".f.request.json.Ab12C", kUnreadFileLifetimeMs + 1, false},
  };
  for (const auto& c : cases) {
    write_bytes(c.file, "{}");
    const std::int64_t written = kNow - c.age_ms;
    // The file system stamps files with the real time, which clock_ does not steer, so the age is
    // set by hand. Whole seconds and the rest in nanoseconds are split: 60 seconds ahead of kNow
    // gives 1700000060 s and 0 ns.
    const timespec at{.tv_sec = written / 1000, .tv_nsec = (written % 1000) * 1'000'000};
    const std::array<timespec, 2> accessed_and_modified = {at, at};
    ASSERT_EQ(::utimensat(AT_FDCWD, (bridge() / c.file).c_str(), accessed_and_modified.data(), 0), 0);
  }
  pass();
  for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(bridge() / c.file), !c.removed) << c.name;
}

TEST_F(BridgeServiceTest, WindowIsShownAfterToolsThatBringTheUserToPractice) {
  std::vector<std::string> shown_with_answer_present;
  // Notes whether the answer was already there when the window was asked for. "early" means the
  // window came first, so a client that has its answer can count on the request having been made.
  options_.show_main_window = [&] {
    shown_with_answer_present.push_back(std::filesystem::exists(bridge() / "x.response.json") ? "late" : "early");
  };
  for (const char* tool : {"launch_app", "prepare_recording", "start_practice", "resume_session"}) {
    write_json("x.request.json", valid_request(tool));
    pass();
    std::filesystem::remove(bridge() / "x.response.json");
  }
  EXPECT_EQ(shown_with_answer_present, std::vector<std::string>(4, "early"));

  shown_with_answer_present.clear();
  write_json("x.request.json", valid_request("create_session"));
  pass();
  // Two cases must not show the window: a tool outside the four that succeeds, and one of the four
  // that fails.
  studio_.answer = [](std::string_view, const Json&) -> std::expected<Json, std::string> {
    return std::unexpected("mcp_disabled");
  };
  write_json("y.request.json", valid_request("launch_app"));
  pass();
  EXPECT_TRUE(shown_with_answer_present.empty());
}

TEST_F(BridgeServiceTest, DeletedFolderIsNotMadeAgain) {
  std::filesystem::remove_all(bridge());
  pass();
  // The studio is still ticked, so practice goes on without a bridge folder.
  EXPECT_EQ(studio_.ticks, 1);
  EXPECT_FALSE(std::filesystem::exists(bridge()));
}

TEST(BridgeLoopTest, EndsWhenThePassReportsTheStateGoneOrOnStop) {
  int passes = 0;
  // A default stop token can never ask for a stop, so the return value alone ends the loop: the
  // third pass yields 3 < 3, which is false.
  mcp_bridge_loop({}, [&] { return ++passes < 3; });
  EXPECT_EQ(passes, 3);

  std::atomic<int> counted{0};
  // The comma expression counts and then returns true, so this loop ends by the stop request
  // alone; if that were ignored, the join below would hang.
  std::jthread loop([&](std::stop_token stop) { mcp_bridge_loop(stop, [&] { return ++counted, true; }); });
  ASSERT_TRUE(eventually([&] { return counted.load() >= 2; }));
  loop.request_stop();
  loop.join();
}

TEST(BridgeLoopTest, APassThatThrowsEndsTheLoopWithTheLockItHeldPoisoned) {
  // One failure derives from std::exception and one is a plain int, so catching standard
  // exceptions alone would not be enough.
  const std::function<void()> failures[] = {[] { throw std::runtime_error("engine fault"); }, [] { throw 7; }};
  for (const auto& fail : failures) {
    PoisonableMutex<int> application_lock(0);
    int passes = 0;
    mcp_bridge_loop({}, [&] {
      // The exception destroys this guard on its way out, and that is what poisons the mutex. The
      // first pass returns normally and leaves it usable, so the second can lock it again.
      auto held = application_lock.lock();
      if (++passes == 2) fail();
      return true;
    });
    // No third pass follows the failure, and the exception does not reach the caller of the loop.
    EXPECT_EQ(passes, 2);
    EXPECT_TRUE(application_lock.poisoned());
  }
}

}  // namespace
}  // namespace tonwick
