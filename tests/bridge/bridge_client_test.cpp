/*
 * Exercises the client half of a request and answer exchange made through files in a bridge
 * folder, and the memory budget that answers are charged to. Tests that need a reply run the
 * exchange on a second thread while the test thread plays the application: it waits for the
 * request file, then writes, forges or withholds the answer and joins the thread to get the
 * outcome. The two clocks are test objects, so ages and time-outs are stepped instead of slept
 * through. Most exchange tests also compare the folder's entries at the end, because which files
 * are left behind is part of the client's contract.
 */
#include "transport/bridge_client.h"

#include "bridge/bridge_fixture.h"
#include "util/json_writer.h"
#include "util/uuid.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <stop_token>

namespace tonwick {
namespace {


class BridgeClientTest : public BridgeFolderTest {
 protected:
  // `enabled` is any JSON value, so that a test can store a switch of the wrong type. The token is
  // fixed, and the tests that check request bytes or sizes count on it.
  void write_status(const Json& enabled, std::int64_t updated_at = kNow) {
    write_json("status.json", Json{{"enabled", enabled}, {"token", "instance-token"}, {"updated_at", updated_at}});
  }

  // Runs bridge_request on its own thread, so that the test can play the application.
  void start_request(std::string_view name = "list_sessions", Json arguments = Json::object()) {
    // Cleared before the thread starts; cleared later, it could wipe out the end of a quick
    // exchange. The name is copied into the thread's closure because the caller's view may not
    // outlive this call.
    ended_ = false;
    exchange_ = std::jthread([this, name = std::string(name), arguments = std::move(arguments)] {
      result_ = bridge_request(data(), name, arguments, cancel_.get_token(), options_);
      ended_ = true;
    });
  }
  // Joining comes first, since the other thread writes the result without a lock. The reference
  // points into the fixture, so the next exchange overwrites what it shows, and a second call
  // without a new start would throw on the join.
  const std::expected<Json, std::string>& finish_request() {
    exchange_.join();
    return *result_;
  }
  // Waits for an exchange that is to end without its clock moving; one that does
  // not is cancelled, so that the test fails instead of waiting for ever.
  bool ends_by_itself() {
    const bool ended = eventually([&] { return ended_.load(); });
    if (!ended) cancel_.request_stop();
    exchange_.join();
    return ended;
  }
  // For use after ends_by_itself() or finish_request(), whose join makes the result readable from
  // the test thread.
  const std::expected<Json, std::string>& result() const { return *result_; }

  // One exchange answered with `answer`, whose memory `hold` keeps afterwards.
  void exchange_and_hold(AnswerHold& hold, std::string_view answer) {
    // The exchange thread reads the options, so they change while none is running. The hold is
    // taken out again afterwards, so that a later exchange does not put its own answer into it.
    options_.hold = &hold;
    start_request();
    write_bytes(response_file_name_for(wait_for_request()), answer);
    ASSERT_TRUE(finish_request());
    options_.hold = nullptr;
  }

  // Looks on while the exchange reads the clock twice more: it has looked for its answer again.
  void let_the_exchange_look_again() {
    // Two reads and not one: the first may belong to a look that had begun before the test changed
    // the folder.
    const int reads = monotonic_.reads();
    ASSERT_TRUE(eventually([&] { return monotonic_.reads() >= reads + 2; }));
  }

  SetWallClock wall_{kNow};
  SteppedClock monotonic_;
  // Points at the two clocks above, which therefore have to be declared before it and outlive each
  // exchange.
  BridgeExchangeOptions options_{.wall = &wall_, .monotonic = &monotonic_};
  // One source serves every exchange of a test. Once stopped it stays stopped, so an exchange
  // started afterwards is cancelled as well.
  std::stop_source cancel_;

 private:
  std::jthread exchange_;
  std::optional<std::expected<Json, std::string>> result_;
  // Atomic because ends_by_itself() polls it while the exchange thread is still running.
  std::atomic<bool> ended_{false};
};

// Shortens expectations: the returned value compares equal to an outcome that failed with exactly
// this text.
std::unexpected<std::string> error(std::string_view text) { return std::unexpected(std::string(text)); }

struct LivenessCase {
  const char* name;
  std::string status;  // the file's bytes; empty: no file
  std::int64_t now;
  bool running;
};

TEST_F(BridgeClientTest, StatusCountsAsRunningOnlyWhileFresh) {
  // The window is 3000 ms wide in both directions and includes its ends. The first two cases share
  // this stamp and differ in the clock: at kNow it is 3000 ms old and passes, at kNow + 1 it is
  // 3001 ms old and fails.
  const std::string old = std::to_string(kNow - 3000);
  // The fractional, textual and array cases carry the current time, so it is their form that
  // refuses them and not their age.
  const std::vector<LivenessCase> cases = {
      {"exactly 3000 ms old", R"({"updated_at":)" + old + "}", kNow, true},
      {"3001 ms old", R"({"updated_at":)" + old + "}", kNow + 1, false},
      {"stamped 3000 ms ahead", R"({"updated_at":)" + std::to_string(kNow + 3000) + "}", kNow, true},
      {"stamped 3001 ms ahead", R"({"updated_at":)" + std::to_string(kNow + 3001) + "}", kNow, false},
      {"stamped a minute ahead", R"({"updated_at":)" + std::to_string(kNow + 60000) + "}", kNow, false},
      {"no updated_at", R"({"enabled":true})", kNow, false},
      {"negative updated_at", R"({"updated_at":-1})", kNow, false},
      {"fractional updated_at", R"({"updated_at":)" + std::to_string(kNow) + ".5}", kNow, false},
      {"updated_at as text", R"({"updated_at":")" + std::to_string(kNow) + "\"}", kNow, false},
      {"not an object", std::string("[").append(std::to_string(kNow)).append("]"), kNow, false},
      {"not JSON", "{", kNow, false},
      {"no status file", "", kNow, false},
      {"clock before 1970 reads as 0", R"({"updated_at":0})", -5, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the file of the one before; otherwise the case that writes none
    // would find an old status.
    std::filesystem::remove(bridge() / "status.json");
    if (!c.status.empty()) write_bytes("status.json", c.status);
    wall_.set(c.now);
    const auto status = read_bridge_status(data(), wall_);
    if (c.running) {
      ASSERT_TRUE(status) << status.error();
      // A fresh status is handed back whole, not just as a yes or no.
      EXPECT_EQ(*status, *parse_json(c.status));
    } else {
      // Stale, malformed and absent files all give the same error, so callers cannot tell them
      // apart by its text.
      EXPECT_EQ(status, std::unexpected(std::string("app_unavailable")));
    }
  }
}

TEST_F(BridgeClientTest, NothingIsWrittenUnlessTheSwitchIsTrue) {
  // The switch has to be the JSON value true. Neither 1 nor the text "true" is converted, and the
  // last check below shows that a missing switch counts as off.
  for (const Json& enabled : {Json(false), Json("true"), Json(1), Json(nullptr)}) {
    SCOPED_TRACE(enabled.dump());
    write_status(enabled);
    // Called on the test's own thread, which works because a refusal returns before any waiting
    // begins.
    EXPECT_EQ(bridge_request(data(), "get_status", Json::object(), {}, options_),
              std::unexpected(std::string("mcp_disabled")));
    EXPECT_EQ(entries(), std::set<std::string>{"status.json"});
  }
  write_json("status.json", Json{{"token", "t"}, {"updated_at", kNow}});
  EXPECT_EQ(bridge_request(data(), "get_status", Json::object(), {}, options_),
            std::unexpected(std::string("mcp_disabled")));
}

TEST_F(BridgeClientTest, StaleApplicationIsUnavailableBeforeAnythingIsWritten) {
  // The switch is on here, so the error can come from the age alone: 3001 ms is one past the
  // limit.
  write_status(true, kNow - 3001);
  EXPECT_EQ(bridge_request(data(), "get_status", Json::object(), {}, options_),
            std::unexpected(std::string("app_unavailable")));
  EXPECT_EQ(entries(), std::set<std::string>{"status.json"});
}

TEST_F(BridgeClientTest, RequestCarriesTheCopiedTokenAndExpiry) {
  write_status(true);
  start_request("get_session", Json{{"session_id", "s-1"}});
  const std::string request_name = wait_for_request();
  const auto bytes = read_file(bridge() / request_name);
  ASSERT_TRUE(bytes);
  // Compared byte for byte: compact JSON with its keys in alphabetical order and no newline at the
  // end. The expiry is predictable because the wall clock stands still at kNow.
  EXPECT_EQ(*bytes, R"({"arguments":{"session_id":"s-1"},"expires_at":1700000015000,"name":"get_session",)"
                    R"("token":"instance-token"})");
  // The name before the suffix is a UUID in its 36-character form with hyphens; the answer's name
  // is derived from the request's.
  EXPECT_TRUE(parse_uuid(request_name.substr(0, request_name.size() - kRequestSuffix.size())));
  EXPECT_EQ(request_name.size(), 36 + kRequestSuffix.size());
  // Readable and writable by the owner alone, since the request carries the instance's token.
  EXPECT_EQ(std::filesystem::status(bridge() / request_name).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

  write_json(response_file_name_for(request_name), Json{{"result", {{"ok", true}}}});
  // The caller gets the value under "result" without its wrapper, and both files are gone once it
  // has been read.
  EXPECT_EQ(finish_request(), Json({{"ok", true}}));
  EXPECT_EQ(entries(), std::set<std::string>{"status.json"});
}

TEST_F(BridgeClientTest, TokenIsCopiedAsNullWhenTheStatusHasNone) {
  write_json("status.json", Json{{"enabled", true}, {"updated_at", kNow}});
  start_request();
  const std::string request_name = wait_for_request();
  // A status without a token does not stop the request; the member is still written, as null.
  EXPECT_EQ(read_json(request_name)->at("token"), Json(nullptr));
  write_json(response_file_name_for(request_name), Json::object());
  finish_request();
}

struct AnswerCase {
  const char* name;
  std::string answer;
  std::expected<Json, std::string> outcome;
};

// The order of precedence: a string under "error" fails the call even beside a result, then
// "result" counts, and an answer with neither gives null. An array has no members, so it gives
// null too and is not an error.
TEST_F(BridgeClientTest, AnswerFileGivesErrorOrResult) {
  const std::vector<AnswerCase> cases = {
      {"string error wins over result", R"({"error":"session_not_found","result":1})",
       std::unexpected("session_not_found")},
      {"error that is not a string gives the result", R"({"error":5,"result":2})", Json(2)},
      {"error that is not a string and no result", R"({"error":5})", Json(nullptr)},
      {"empty object", "{}", Json(nullptr)},
      {"array", "[1]", Json(nullptr)},
  };
  write_status(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_request();
    write_bytes(response_file_name_for(wait_for_request()), c.answer);
    EXPECT_EQ(finish_request(), c.outcome);
    EXPECT_EQ(entries(), std::set<std::string>{"status.json"});
  }
}

TEST_F(BridgeClientTest, AnswerThatIsNotJsonLeavesBothFiles) {
  write_status(true);
  start_request();
  const std::string request_name = wait_for_request();
  write_bytes(response_file_name_for(request_name), "{\"result\":");
  const auto& outcome = finish_request();
  ASSERT_FALSE(outcome);
  // Compared with the parser's own message, so the test holds whatever that message says. Unlike a
  // readable answer, a broken one leaves the request and the answer in the folder.
  EXPECT_EQ(outcome.error(), parse_json("{\"result\":").error());
  EXPECT_EQ(entries(), (std::set<std::string>{"status.json", request_name, response_file_name_for(request_name)}));
}

TEST_F(BridgeClientTest, CancelBeforeTheFirstReadDeletesBothFiles) {
  write_status(true);
  // Stopped before the thread exists, so the outcome does not depend on which thread runs first.
  cancel_.request_stop();
  start_request();
  EXPECT_EQ(finish_request(), std::unexpected(std::string("cancelled")));
  EXPECT_EQ(entries(), std::set<std::string>{"status.json"});
}

TEST_F(BridgeClientTest, CancelWhileWaitingEndsTheWait) {
  write_status(true);
  start_request();
  // Without this wait the stop could arrive before the request is written, which is the case
  // tested above.
  wait_for_request();
  cancel_.request_stop();
  EXPECT_EQ(finish_request(), std::unexpected(std::string("cancelled")));
  EXPECT_EQ(entries(), std::set<std::string>{"status.json"});
}

TEST_F(BridgeClientTest, WaitEndsOnlyAfterMoreThanSixteenSeconds) {
  write_status(true);
  start_request();
  const std::string request_name = wait_for_request();
  ASSERT_TRUE(eventually([&] { return monotonic_.reads() >= 2; }));  // the wait has started
  // The waiting time is now exactly 16000 ms, which is not yet more than the limit. The start had
  // to be read before this step; read after it, the start would move along with the clock.
  monotonic_.advance(std::chrono::seconds(16));
  const int reads = monotonic_.reads();
  ASSERT_TRUE(eventually([&] { return monotonic_.reads() >= reads + 2; }));  // and looked again
  write_json(response_file_name_for(request_name), Json{{"result", "late but in time"}});
  EXPECT_EQ(finish_request(), Json("late but in time"));

  // The clock counts its reads across exchanges, so the second wait is measured from here. It also
  // starts at the advanced time, which is why it needs a further 16001 ms to end.
  const int before_second = monotonic_.reads();
  start_request();
  wait_for_request();
  ASSERT_TRUE(eventually([&] { return monotonic_.reads() >= before_second + 2; }));
  monotonic_.advance(std::chrono::milliseconds(16001));
  EXPECT_EQ(finish_request(), std::unexpected(std::string("request_timeout_check_app_before_retrying_write")));
  EXPECT_EQ(entries(), std::set<std::string>{"status.json"});
}

TEST_F(BridgeClientTest, AnswerThatIsALinkIsNotRead) {
  write_status(true);
  // The link's target holds a valid answer, so following the link would show up as a result of
  // "planted".
  write_json("elsewhere.json", Json{{"result", "planted"}});
  start_request();
  const std::string request_name = wait_for_request();
  std::filesystem::create_symlink(bridge() / "elsewhere.json", bridge() / response_file_name_for(request_name));
  const int reads = monotonic_.reads();
  // The exchange has to meet the link before the clock jumps, or the time-out would prove nothing
  // about links.
  ASSERT_TRUE(eventually([&] { return monotonic_.reads() >= reads + 2; }));
  monotonic_.advance(std::chrono::milliseconds(16001));
  EXPECT_EQ(finish_request(), std::unexpected(std::string("request_timeout_check_app_before_retrying_write")));
  // The clean-up removes the link itself and leaves its target alone.
  EXPECT_EQ(entries(), (std::set<std::string>{"status.json", "elsewhere.json"}));
}

TEST_F(BridgeClientTest, RequestSweptAwayByARestartEndsTheWaitAtOnce) {
  write_status(true);
  start_request();
  wait_for_request();
  // The restarted application sweeps the requests of the instance before it.
  ASSERT_TRUE(init_bridge(data()));
  ASSERT_TRUE(ends_by_itself()) << "the exchange waited for an answer that cannot come";
  // The clock was not moved, so this is no time-out: the exchange noticed that its request had
  // gone and that no answer was there.
  EXPECT_EQ(result(), error("request_lost: the application removed the request without answering it, as when it "
                            "restarts"));
  EXPECT_EQ(entries(), std::set<std::string>{"status.json"});
}

TEST_F(BridgeClientTest, RequestLargerThanTheApplicationReadsIsRefusedBeforeAnythingIsWritten) {
  write_status(true);
  // The same request with an empty body, used to measure everything around the body. Its token and
  // expiry match what the client writes, so the sizes agree.
  const BridgeRequest empty{.arguments = Json{{"body", ""}},
                            .expires_at = kNow + kRequestLifetimeMs,
                            .name = "create_memo",
                            .token = "instance-token"};
  // Each 'x' takes one byte in JSON, needing no escape, so this padding brings the request to
  // exactly 1048576 bytes. One more makes 1048577, which is refused.
  const std::string largest(kMaxRequestBytes - to_compact_json(bridge_request_json(empty)).size(), 'x');
  start_request("create_memo", Json{{"body", largest}});
  const std::string request_name = wait_for_request();
  EXPECT_EQ(std::filesystem::file_size(bridge() / request_name), kMaxRequestBytes);
  write_json(response_file_name_for(request_name), Json{{"result", 1}});
  EXPECT_EQ(finish_request(), Json(1));

  EXPECT_EQ(bridge_request(data(), "create_memo", Json{{"body", largest + "x"}}, {}, options_),
            error("request_too_large: the request takes 1048577 bytes, more than the 1048576 that the application "
                  "reads"));
  EXPECT_EQ(entries(), std::set<std::string>{"status.json"});
}

TEST_F(BridgeClientTest, FilesOfAnotherUserAreNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user; CI runs as root";
  constexpr uid_t kNobody = 65534;
  write_status(true);
  ASSERT_EQ(::chown((bridge() / "status.json").c_str(), kNobody, kNobody), 0);
  // The status is fresh and switched on; its owner alone makes it count as absent.
  EXPECT_EQ(read_bridge_status(data(), wall_), error("app_unavailable"));
  write_status(true);

  start_request();
  const std::string answer_name = response_file_name_for(wait_for_request());
  // Given away before it takes the answer's name: the waiting exchange may look at any moment.
  write_json(".forged", Json{{"result", "forged"}});
  ASSERT_EQ(::chown((bridge() / ".forged").c_str(), kNobody, kNobody), 0);
  std::filesystem::rename(bridge() / ".forged", bridge() / answer_name);
  // The exchange passes over the forged file and keeps waiting, so the real answer written next
  // under the same name is still delivered.
  let_the_exchange_look_again();
  write_json(answer_name, Json{{"result", "the application's"}});
  EXPECT_EQ(finish_request(), Json("the application's"));
}

// An answer file that a process forged: a long array of zeros, whose parsed
// value takes about 24 times its bytes.
std::string forged_zeros(std::size_t count) {
  // The text takes 2 * count + 12 bytes: 212 for 100 zeros and 2012 for 1000. A count of 0 still
  // gives one zero.
  std::string answer = R"({"result":[0)";
  for (std::size_t i = 1; i < count; ++i) answer += ",0";
  return answer + "]}";
}

struct TooLargeCase {
  const char* name;
  std::size_t capacity;
  std::string answer;
  std::string error;
};

TEST_F(BridgeClientTest, AnswerLargerThanTwkMcpTakesEndsTheWaitAndStays) {
  const std::string zeros = forged_zeros(100);
  // In the first case 11 + 988 + 2 bytes make 1001, one over the capacity. In the second the 212
  // bytes pass a capacity of 1212, and it is the cost of the parsed value that goes over.
  const std::vector<TooLargeCase> cases = {
      {"more bytes than it reads", 1000, R"({"result":")" + std::string(988, 'x') + R"("})",
       "answer_too_large: the answer file has 1001 bytes, more than the 1000 that twk-mcp reads"},
      {"more memory once parsed than it gives answers", zeros.size() + 1000, zeros,
       "answer_too_large: the answer file's " + std::to_string(zeros.size()) + " bytes would take " +
           std::to_string(answer_memory_cost(zeros)) + " bytes of memory, more than the " +
           std::to_string(zeros.size() + 1000) + " that twk-mcp gives answers"},
  };
  write_status(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Lives for one pass of the loop; finish_request() joins the exchange that uses it before the
    // pass ends.
    AnswerMemory memory(c.capacity);
    options_.answer_memory = &memory;
    start_request();
    const std::string request_name = wait_for_request();
    write_bytes(response_file_name_for(request_name), c.answer);
    EXPECT_EQ(finish_request(), error(c.error));
    EXPECT_EQ(entries(), (std::set<std::string>{"status.json", request_name, response_file_name_for(request_name)}));
    // The refused exchange leaves both files, so the test removes them to give the next case a
    // clean folder.
    std::filesystem::remove(bridge() / request_name);
    std::filesystem::remove(bridge() / response_file_name_for(request_name));
  }
}

// The memory an answer takes is what it becomes when parsed, and it stays taken
// while the request that got it holds it: a second answer that fits in bytes
// but not in memory waits, past the time-out, and is delivered once the first
// request lets go.
TEST_F(BridgeClientTest, AnswerWaitsForTheMemoryOfHeldAnswersWithoutTimingOut) {
  const std::string forged = forged_zeros(1000);
  // Room for one parsed answer plus the bare bytes of a second and 100 more. A budget that counted
  // file sizes alone would let the second through at once.
  AnswerMemory memory(answer_memory_cost(forged) + forged.size() + 100);
  options_.answer_memory = &memory;
  write_status(true);

  AnswerHold first_answer;
  exchange_and_hold(first_answer, forged);
  EXPECT_EQ(result()->size(), 1000u);

  start_request();
  const std::string answer_name = response_file_name_for(wait_for_request());
  write_bytes(answer_name, forged);
  // A waiting caller shows that the exchange has found its answer; from then on the step of the
  // clock past the time-out must not end it.
  ASSERT_TRUE(eventually([&] { return memory.waiting() == 1; }));
  monotonic_.advance(kAnswerTimeout + std::chrono::seconds(1));
  // The answer stays on disk while its reader waits for memory.
  EXPECT_TRUE(std::filesystem::exists(bridge() / answer_name));
  first_answer.release();
  const auto& second = finish_request();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->size(), 1000u);
}

// One exchange on a thread of its own, which the test can cancel.
class CancellableExchange {
 public:
  CancellableExchange(const std::filesystem::path& data, const BridgeExchangeOptions& options)
      : thread_([this, data, options] {
          result_ = bridge_request(data, "list_sessions", Json::object(), cancel_.get_token(), options);
        }) {}
  // The thread captures `this`, so the object must stay where it was built.
  CancellableExchange(const CancellableExchange&) = delete;
  CancellableExchange& operator=(const CancellableExchange&) = delete;
  ~CancellableExchange() { cancel(); }  // an exchange left waiting ends before its thread is joined

  void cancel() { cancel_.request_stop(); }
  // Joins the thread, so it can be called once.
  const std::expected<Json, std::string>& result() {
    thread_.join();
    return *result_;
  }

 private:
  std::stop_source cancel_;
  std::optional<std::expected<Json, std::string>> result_;
  // Declared last so that it starts after the members it uses are built, and is joined before they
  // are destroyed.
  std::jthread thread_;
};

// Answers that wait for memory are taken in the order they came, each with its
// whole cost: a small one that would fit waits behind a large one that does
// not, so that a stream of small answers cannot starve the large one. A waiting
// call that is cancelled gives its place to the next at once.
TEST_F(BridgeClientTest, AnswersWaitForMemoryInTurnAndACancelledOneLetsTheNextThrough) {
  const std::string large = forged_zeros(1000);
  const std::string small = R"({"result":"small"})";
  // While the first large answer is held, exactly the cost of the small one is free. The small one
  // could therefore be served at any time, and only its place in the queue keeps it waiting.
  AnswerMemory memory(answer_memory_cost(large) + answer_memory_cost(small));
  options_.answer_memory = &memory;
  write_status(true);
  AnswerHold held;
  exchange_and_hold(held, large);

  // The request file that appears after those in `known`.
  std::set<std::string> known;
  const auto next_request = [&] {
    std::string found;
    EXPECT_TRUE(eventually([&] {
      for (const auto& name : entries()) {
        // The insert succeeds for a name not seen before, which tells the new request from those
        // still waiting in the folder.
        if (is_request_file_name(name) && known.insert(name).second) found = name;
      }
      return !found.empty();
    }));
    return found;
  };
  CancellableExchange waiting_large(data(), options_);
  write_bytes(response_file_name_for(next_request()), large);
  // The large answer has to be in the queue before the small exchange starts, or their order would
  // be left to chance.
  ASSERT_TRUE(eventually([&] { return memory.waiting() == 1; }));
  CancellableExchange waiting_small(data(), options_);
  write_bytes(response_file_name_for(next_request()), small);
  ASSERT_TRUE(eventually([&] { return memory.waiting() == 2; }));

  waiting_large.cancel();
  EXPECT_EQ(waiting_large.result(), error("cancelled"));
  // The first large answer is still held here, so the small one got through because the place
  // before it was given up, not because memory came back.
  EXPECT_EQ(waiting_small.result(), Json("small"));
  EXPECT_EQ(entries(), std::set<std::string>{"status.json"});
}

// What stands at the mark's name when the request has gone: made by `put`
// (given the request's path and the mark's) before the request goes.
struct UnansweredCase {
  const char* name;
  std::function<void(const std::filesystem::path& request, const std::filesystem::path& mark)> put;
  std::string error;
  bool folder_left = false;  // for the application's clean-up
  bool needs_root = false;   // to give a file to another user; CI runs as root
};

// As the application marks a request: its text into the request file, then the new name.
auto marked_with(std::string text) {
  return [text = std::move(text)](const std::filesystem::path& request, const std::filesystem::path& mark) {
    // Opening for reading and writing keeps the old contents, and the text overwrites their
    // beginning. The stream closes at the end of this statement, so the bytes are in the file
    // before the next line cuts off what is left of the request.
    std::ofstream(request, std::ios::in | std::ios::out) << text;
    std::filesystem::resize_file(request, text.size());
    // One rename takes the request away and puts the mark in place, so the exchange cannot see the
    // request gone with no mark there.
    std::filesystem::rename(request, mark);
  };
}

// `text` at the mark's name, written there by someone other than the application.
auto forged_as(std::string text) {
  return [text = std::move(text)](const std::filesystem::path&, const std::filesystem::path& mark) {
    ASSERT_TRUE(write_file_atomic(mark, text));
  };
}

// A request that ran but whose answer could not be written is no lost request
// (RequestSweptAwayByARestartEndsTheWaitAtOnce): the client must not retry it
// as if nothing had happened. Only the application's own mark says so; whatever
// else stands at its name leaves the request lost.
TEST_F(BridgeClientTest, RequestMarkedUnansweredSaysTheCallMayHaveRun) {
  const std::string may_have_run = "answer_not_written: the call may have been carried out, but the application "
                                   "could not write its answer";
  const std::string lost = "request_lost: the application removed the request without answering it, as when it "
                           "restarts";
  // The raw string needs its own delimiter, because the text contains a closing parenthesis
  // followed by a quote.
  const std::string full_mark = R"({"error":")" + may_have_run + R"x(: No space left on device (os error 28)"})x";
  const std::vector<UnansweredCase> cases = {
      {"marked with the reason", marked_with(full_mark), may_have_run + ": No space left on device (os error 28)"},
      {"marked without room for the reason", marked_with(R"({"error":"answer_not_written"})"), may_have_run},
      {"a link to the application's mark",
       [&](const std::filesystem::path&, const std::filesystem::path& mark) {
         // The target is a genuine mark, so the link alone is what makes the request count as
         // lost.
         ASSERT_TRUE(write_file_atomic(bridge() / "elsewhere.json", full_mark));
         std::filesystem::create_symlink(bridge() / "elsewhere.json", mark);
       },
       lost},
      {"a dangling link",
       [&](const std::filesystem::path&, const std::filesystem::path& mark) {
         std::filesystem::create_symlink(bridge() / "nowhere.json", mark);
       },
       lost},
      {"a named pipe",
       [](const std::filesystem::path&, const std::filesystem::path& mark) {
         // An ordinary open for reading would block on a pipe that nobody writes to.
         ASSERT_EQ(::mkfifo(mark.c_str(), 0600), 0);
       },
       lost},
      {"a folder",
       [](const std::filesystem::path&, const std::filesystem::path& mark) {
         std::filesystem::create_directory(mark);
       },
       lost, true},
      {"another user's file",
       [&](const std::filesystem::path&, const std::filesystem::path& mark) {
         ASSERT_TRUE(write_file_atomic(mark, full_mark));
         ASSERT_EQ(::chown(mark.c_str(), 65534, 65534), 0);
       },
       lost, false, true},
      {"a huge sparse file",
       [&](const std::filesystem::path&, const std::filesystem::path& mark) {
         ASSERT_TRUE(write_file_atomic(mark, full_mark));
         // Grows the file to 100 million bytes without writing them; the genuine mark still stands
         // at its beginning.
         std::filesystem::resize_file(mark, 100'000'000);
       },
       lost},
      {"not JSON", forged_as(may_have_run), lost},
      {"empty", forged_as(""), lost},
      {"another error", forged_as(R"({"error":"expired_request"})"), lost},
      {"an error that only begins alike", forged_as(R"({"error":"answer_not_written_elsewhere"})"), lost},
      {"the request still in it", marked_with(R"({"arguments":{},"name":"create_memo"})"), lost},
  };
  write_status(true);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Passes over this one case instead of skipping the test, so the others run without root too.
    if (c.needs_root && ::geteuid() != 0) continue;
    start_request();
    const std::string request_name = wait_for_request();
    const std::string mark_name = unanswered_file_name_for(request_name);
    c.put(bridge() / request_name, bridge() / mark_name);
    // The mark is in place before the request goes, since its going is what ends the wait. Where
    // the mark was made by renaming, there is nothing left to remove and this does nothing.
    std::filesystem::remove(bridge() / request_name);
    ASSERT_TRUE(ends_by_itself()) << "the exchange waited for an answer that cannot come";
    EXPECT_EQ(result(), error(c.error));
    std::set<std::string> left = {"status.json"};
    // The exchange clears away whatever stood at the mark's name, except a folder, which the test
    // removes below.
    if (c.folder_left) left.insert(mark_name);
    std::filesystem::remove(bridge() / "elsewhere.json");
    EXPECT_EQ(entries(), left);
    std::filesystem::remove(bridge() / mark_name);
  }
}

// A take that does not wait: a caller whose stop is requested already is
// served only when its turn has come with room for it.
std::optional<AnswerMemory::Lease> take_now(AnswerMemory& memory, std::size_t bytes) {
  std::stop_source stopped;
  stopped.request_stop();
  return memory.take(bytes, stopped.get_token());
}

TEST(AnswerMemoryTest, LeasesTakeTheirBytesUntilTheyEnd) {
  AnswerMemory memory(100);
  auto first = take_now(memory, 60);
  ASSERT_TRUE(first);
  // 60 + 41 would be 101 of 100 bytes. The 40 taken next fill the memory exactly, after which not
  // even 1 byte is given.
  EXPECT_FALSE(take_now(memory, 41));
  {
    auto second = take_now(memory, 40);
    ASSERT_TRUE(second);
    EXPECT_FALSE(take_now(memory, 1));
    const AnswerMemory::Lease moved(std::move(*second));
    second.reset();  // the moved-from lease gives nothing back
    EXPECT_FALSE(take_now(memory, 1));
  }
  // The inner lease ended with its block, so its 40 bytes are free again. The lease taken here is
  // a temporary that gives them back at the end of the statement.
  EXPECT_TRUE(take_now(memory, 40));
  first.reset();
  EXPECT_TRUE(take_now(memory, 100));
  // More than the whole capacity is refused even when nothing is taken. None of the refused
  // callers is left in the queue, as the count of 0 shows.
  EXPECT_FALSE(take_now(memory, 101));
  EXPECT_EQ(memory.waiting(), 0u);
}

TEST(AnswerMemoryTest, CallersAreServedInTurnAsBytesComeBack) {
  AnswerMemory memory(100);
  auto held = take_now(memory, 60);
  // The leases are kept out here so that they outlive their threads and both are held at once: 70
  // + 30 fills the 100 bytes exactly.
  std::optional<AnswerMemory::Lease> large;
  std::optional<AnswerMemory::Lease> small;
  std::jthread large_caller([&] {
    if (auto taken = memory.take(70, {})) large.emplace(std::move(*taken));
  });
  ASSERT_TRUE(eventually([&] { return memory.waiting() == 1; }));
  std::jthread small_caller([&] {
    if (auto taken = memory.take(30, {})) small.emplace(std::move(*taken));
  });
  ASSERT_TRUE(eventually([&] { return memory.waiting() == 2; }));
  // 40 bytes are free, enough for this caller and for the 30 waiting, but the 70 at the head of
  // the queue does not fit and holds both back.
  EXPECT_FALSE(take_now(memory, 10)) << "a caller that fits passed those that wait";

  held.reset();
  large_caller.join();
  small_caller.join();
  EXPECT_TRUE(large);
  EXPECT_TRUE(small);
  EXPECT_EQ(memory.waiting(), 0u);
}

}  // namespace
}  // namespace tonwick
