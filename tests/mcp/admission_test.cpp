#include "mcp/fake_application.h"
#include "mcp/server_harness.h"

#include "test_support/eventually.h"
#include "test_support/temp_folder.h"
#include "transport/bridge_protocol.h"
#include "util/json_reader.h"
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace tonwick::mcp::testing {
namespace {

const Json kRefused = Json::parse(R"({"code":-32600,"message":"Too many or duplicate requests"})");

Json cancel_notification(const Json& request_id, const char* jsonrpc = "2.0") {
  return Json{{"jsonrpc", jsonrpc},
              {"method", "notifications/cancelled"},
              {"params", Json{{"requestId", request_id}, {"reason", "test"}}}};
}

// A call that stays in flight: the application seems to run but never answers.
Json waiting_call(const Json& id) { return tool_call(id, "get_session", Json{{"session_id", "s"}}); }

// A call that is answered at once, without the application: its arguments break the schema.
Json instant_call(const Json& id) { return tool_call(id, "get_session", Json::object()); }

std::string result_text(const std::optional<Json>& answer) {
  if (!answer) return "no answer";
  if (!answer->contains("result")) return to_compact_json(*answer);
  return (*answer)["result"]["content"][0]["text"].get<std::string>();
}

class Admission : public ::testing::Test {
 protected:
  TempFolder data_;
  LiveStatusWithoutApp live_status_{data_.path()};
  RunningServer server_{ServerSettings(data_.path())};
};

TEST_F(Admission, SixteenCallsRunAndTheNextOneIsRefused) {
  for (int id = 1; id <= 15; ++id) server_.send(waiting_call(id));
  server_.send(waiting_call(1));  // the key of a running call
  const auto duplicate = server_.wait_for_id(1);
  ASSERT_TRUE(duplicate);
  EXPECT_EQ((*duplicate)["error"], kRefused);

  server_.send(waiting_call("1"));  // a string id is another key: the 16th call
  server_.send(waiting_call(17));
  const auto seventeenth = server_.wait_for_id(17);
  ASSERT_TRUE(seventeenth);
  EXPECT_EQ((*seventeenth)["error"], kRefused);

  // A cancelled call gives its place back at once, and is never answered.
  server_.send(cancel_notification("1", "1.0"));  // whatever its "jsonrpc"
  server_.send(instant_call(18));
  EXPECT_TRUE(result_text(server_.wait_for_id(18)).starts_with("invalid_arguments"));
  server_.send(instant_call("p"));
  ASSERT_TRUE(server_.wait_for_id("p"));
  EXPECT_FALSE(server_.wait_for_id("1", std::chrono::milliseconds(0)));
}

TEST_F(Admission, NumberIdsAreKeysAsWritten) {
  // Read as values both ids are the same floating-point number; as written they are two calls.
  const std::string first = "10000000000000000000000000";
  const std::string second = "10000000000000000000000001";
  for (const std::string& id : {first, second}) {
    server_.send_line(R"({"jsonrpc":"2.0","id":)" + id +
                      R"(,"method":"tools/call","params":{"name":"get_session","arguments":{"session_id":"s"}}})");
  }
  server_.send_line(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":)" + second + "}}");
  // The first call still holds its id; the cancelled one's is free again.
  for (const std::string& id : {first, second}) {
    server_.send_line(R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"tools/call","params":{"name":"get_session"}})");
  }
  ASSERT_TRUE(server_.sink().wait_for_lines(2));
  const auto lines = server_.sink().lines();
  EXPECT_EQ(lines[0], "{\"error\":{\"code\":-32600,\"message\":\"Too many or duplicate requests\"},\"id\":" + first +
                          ",\"jsonrpc\":\"2.0\"}\n");
  const std::string answered = "{\"id\":" + second + R"(,"jsonrpc":"2.0","result":{"content":[{"text":")";
  EXPECT_TRUE(lines[1].starts_with(answered + "invalid_arguments")) << lines[1];
}

TEST_F(Admission, EndOfInputStopsRunningCallsWithoutAnswers) {
  for (int id = 1; id <= 3; ++id) server_.send(waiting_call(id));
  server_.send_line(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
  ASSERT_TRUE(server_.wait_for_id("p"));
  EXPECT_EQ(server_.finish(), 0);
  EXPECT_EQ(server_.sink().lines().size(), 1u);
}

std::size_t request_files(const std::filesystem::path& data_dir) {
  std::size_t count = 0;
  for (const auto& entry : std::filesystem::directory_iterator(bridge_dir(data_dir))) {
    count += is_request_file_name(entry.path().filename().string()) ? 1 : 0;
  }
  return count;
}

std::size_t threads_of_this_process() {
  const auto tasks = std::filesystem::directory_iterator("/proc/self/task");
  return static_cast<std::size_t>(std::distance(begin(tasks), end(tasks)));
}

Json read_request(const Json& id) {
  return Json{{"jsonrpc", "2.0"},
              {"id", id},
              {"method", "resources/read"},
              {"params", Json{{"uri", "tonwick://sessions/0f8fad5b-d9cb-469f-a165-70867728950e/events"}}}};
}

struct CancelReuseCase {
  const char* name;
  Json cancelled_call;
  Json reused_call;  // the id of the cancelled call, sent right after the cancel
};

void PrintTo(const CancelReuseCase& c, std::ostream* out) { *out << c.name; }

class CancelThenReuse : public ::testing::TestWithParam<CancelReuseCase> {};

// The id of a cancelled call is free at once, and the only answer under it is
// the new call's: the cancelled call's own result never comes.
TEST_P(CancelThenReuse, TheIdBelongsToTheNewCall) {
  TempFolder data;
  const LiveStatusWithoutApp live_status(data.path());
  RunningServer server{ServerSettings(data.path())};
  server.send(GetParam().cancelled_call);
  server.send_line(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
  ASSERT_TRUE(server.wait_for_id("p"));  // admitted and waiting for the application
  server.send(cancel_notification(7));
  server.send(GetParam().reused_call);
  const auto answer = server.wait_for_id(7);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(result_text(answer).starts_with("invalid_arguments")) << to_compact_json(*answer);

  // The cancelled call's exchange has ended (its request file is gone), and
  // still nothing more came under its id.
  ASSERT_TRUE(eventually([&] { return request_files(data.path()) == 0; }));
  server.send(instant_call("after"));
  ASSERT_TRUE(server.wait_for_id("after"));
  const auto lines = server.sink().lines();
  EXPECT_EQ(std::ranges::count_if(lines, [](const std::string& line) { return line.starts_with(R"({"id":7,)"); }), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, CancelThenReuse,
    ::testing::Values(
        CancelReuseCase{"WaitingForTheApplication", waiting_call(7), instant_call(7)},
        CancelReuseCase{"WaitingForEvents",
                        tool_call(7, "wait_for_practice_event", Json{{"session_id", "s"}, {"after_cursor", "1"}}),
                        instant_call(7)}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads beyond the sixteen that run are refused at once: a flood of them
// starts no more threads or bridge exchanges than that, and tool calls and
// unsubscribing, which have places of their own or need none, still get through.
TEST(ResourceAdmission, SixteenReadsRunAndTheRestAreRefusedAtOnce) {
  TempFolder data;
  const LiveStatusWithoutApp live_status(data.path());  // the reads wait: nobody answers yet
  RunningServer server{ServerSettings(data.path())};
  constexpr int kReads = 5000;
  std::string flood;
  for (int id = 0; id < kReads; ++id) flood += to_compact_json(read_request(id)) + "\n";
  flood += to_compact_json(instant_call("call"));
  server.send_line(flood);
  server.send(Json{{"jsonrpc", "2.0"}, {"id", "u"}, {"method", "resources/unsubscribe"}, {"params", nullptr}});

  EXPECT_TRUE(result_text(server.wait_for_id("call")).starts_with("invalid_arguments"));
  ASSERT_TRUE(server.wait_for_id("u"));
  EXPECT_LE(request_files(data.path()), McpServer::kMaxResourceRequests);
  EXPECT_LT(threads_of_this_process(), 64u);
  const auto lines = server.sink().lines();
  const auto refused = std::ranges::count_if(lines, [](const std::string& line) {
    return line.starts_with(R"({"error":{"code":-32600,"message":"Too many requests"},"id":)");
  });
  EXPECT_GE(refused, kReads - static_cast<int>(McpServer::kMaxResourceRequests));

  // Once the application answers, the places come back.
  FakeApplication app(data.path(), [](const std::string&, const Json&) {
    return Json{{"cursor", "0"}, {"events", Json::array()}};
  });
  ASSERT_TRUE(server.sink().wait_for_lines(kReads + 2));
  EXPECT_TRUE(server.request("again", "resources/read", read_request(0)["params"]).contains("result"));
}

// Input that the test hands over line by line; it tells when the server has
// dealt with everything handed over and asks for more.
class HandedInput final : public ByteSource {
 public:
  std::size_t read_some(char* buffer, std::size_t capacity) override {
    std::unique_lock lock(mutex_);
    waiting_ = true;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !pending_.empty() || ended_; });
    waiting_ = false;
    const std::size_t count = std::min(capacity, pending_.size());
    std::memcpy(buffer, pending_.data(), count);
    pending_.erase(0, count);
    return count;
  }

  void hand_over(const Json& message) {
    std::lock_guard lock(mutex_);
    pending_ += to_compact_json(message) + "\n";
    changed_.notify_all();
  }

  void end() {
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  bool wait_until_read() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return pending_.empty() && waiting_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_;
  bool waiting_ = false;
  bool ended_ = false;
};

// Shows each line the server writes to `hook` while it is being written.
class HookedSink final : public LineSink {
 public:
  explicit HookedSink(std::function<void(const Json&)> hook) : hook_(std::move(hook)) {}

  bool write_line(std::string_view line) override {
    if (const auto message = parse_json(line)) hook_(*message);
    return true;
  }

 private:
  std::function<void(const Json&)> hook_;
};

struct FreedSlotCase {
  const char* name;
  int calls_kept_waiting;
  Json first_id;
  Json next_id;
};

void PrintTo(const FreedSlotCase& c, std::ostream* out) { *out << c.name; }

class FreedSlot : public ::testing::TestWithParam<FreedSlotCase> {};

// The next call goes in while the server is still writing the first one's
// answer, and the server must take it before that write is done: the call's
// place is free by the time its answer can be seen.
TEST_P(FreedSlot, ACallSentOnItsAnswerIsAdmitted) {
  TempFolder data;
  const LiveStatusWithoutApp live_status(data.path());
  HandedInput input;
  bool handed_over = false;
  bool taken_during_the_write = false;
  std::promise<Json> next_answer;
  HookedSink sink([&](const Json& message) {
    if (!handed_over) {
      if (!json_strict_equal(member_or_null(message, "id"), GetParam().first_id)) return;
      handed_over = true;
      input.hand_over(instant_call(GetParam().next_id));
      taken_during_the_write = input.wait_until_read();
    } else if (json_strict_equal(member_or_null(message, "id"), GetParam().next_id)) {
      next_answer.set_value(message);
    }
  });
  McpServer server(ServerSettings(data.path()), sink);
  std::thread serving([&] { server.serve(input); });

  for (int id = 0; id < GetParam().calls_kept_waiting; ++id) input.hand_over(waiting_call(id));
  input.hand_over(instant_call(GetParam().first_id));
  auto answered = next_answer.get_future();
  const bool answered_in_time = answered.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
  input.end();
  serving.join();

  ASSERT_TRUE(answered_in_time);
  EXPECT_TRUE(taken_during_the_write);
  EXPECT_TRUE(result_text(answered.get()).starts_with("invalid_arguments"));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FreedSlot,
    ::testing::Values(FreedSlotCase{"SameIdAgain", 0, Json(1), Json(1)},
                      FreedSlotCase{"SixteenKeptOutstanding", 15, Json("a"), Json("b")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tonwick::mcp::testing
