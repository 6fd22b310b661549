/*
 * Checks how shared sessions appear as MCP resources, from the URI and table functions called
 * directly up to whole requests to a RunningServer. In the latter the application is either absent
 * or played by a FakeApplication, whose callback answers the server's requests, and the test
 * compares the JSON that comes back. The subscription tests change the callback's data through
 * MovingSessions while the server keeps checking it every 10 ms. They therefore wait with
 * eventually() for the effect instead of expecting it at once.
 */
#include "mcp/fake_application.h"
#include "mcp/server_harness.h"
#include "mcp/session_resources.h"
#include "transport/bridge_protocol.h"

#include "test_support/eventually.h"
#include "test_support/temp_folder.h"
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>

namespace tonwick::mcp::testing {
namespace {

constexpr const char* kId = "0f8fad5b-d9cb-469f-a165-70867728950e";

std::string uri(std::string_view id) { return "tonwick://sessions/" + std::string(id) + "/events"; }

struct UriCase {
  const char* name;
  std::string uri;
  std::string id;  // "" = "invalid_resource"
};

void PrintTo(const UriCase& c, std::ostream* out) { *out << c.name; }

class SessionIdFromUri : public ::testing::TestWithParam<UriCase> {};

TEST_P(SessionIdFromUri, TakesTheUuidAsWritten) {
  const auto id = session_id_from_uri(GetParam().uri);
  // Brings id and error down to one string to compare. The argument of value_or is evaluated even
  // on success, and error() may not be called then, hence the inner choice.
  EXPECT_EQ(id.value_or(id ? "" : id.error()), GetParam().id.empty() ? "invalid_resource" : GetParam().id);
}

// The id comes back exactly as written, in upper case, without hyphens, in braces or as a URN.
// "Overlapping" has the right beginning and the right end, but they share a slash: 19 and 7
// characters do not fit into its 25. "ShortUuid" lacks the last digit, and the text around the id
// is compared with regard to case.
INSTANTIATE_TEST_SUITE_P(
    Uris, SessionIdFromUri,
    ::testing::Values(UriCase{"Hyphenated", uri(kId), kId},
                      UriCase{"UpperCaseKept", uri("0F8FAD5B-D9CB-469F-A165-70867728950E"),
                              "0F8FAD5B-D9CB-469F-A165-70867728950E"},
                      UriCase{"Plain", uri("0f8fad5bd9cb469fa16570867728950e"), "0f8fad5bd9cb469fa16570867728950e"},
                      UriCase{"Braced", uri("{0f8fad5b-d9cb-469f-a165-70867728950e}"),
                              "{0f8fad5b-d9cb-469f-a165-70867728950e}"},
                      UriCase{"Urn", uri("URN:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"),
                              "URN:uuid:0f8fad5b-d9cb-469f-a165-70867728950e"},
                      UriCase{"Empty", "tonwick://sessions//events", ""},
                      UriCase{"Overlapping", "tonwick://sessions/events", ""},
                      UriCase{"NotAUuid", uri("session-1"), ""},
                      UriCase{"ShortUuid", uri("0f8fad5b-d9cb-469f-a165-70867728950"), ""},
                      UriCase{"OtherScheme", "Tonwick://sessions/" + std::string(kId) + "/events", ""},
                      UriCase{"OtherSuffix", "tonwick://sessions/" + std::string(kId) + "/Events", ""},
                      UriCase{"Nothing", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionResourceEntry, NamesTheSessionsEvents) {
  // The title is left out of the entry, and the keys stand in alphabetical order, which the
  // comparison as text relies on.
  EXPECT_EQ(to_compact_json(session_resource_entry(Json{{"id", kId}, {"title", "x"}})),
            R"({"mimeType":"application/json","name":"Practice events","uri":"tonwick://sessions/)" +
                std::string(kId) + R"(/events"})");
  // An id that is not a string counts as empty. The URI that results is one session_id_from_uri
  // refuses.
  EXPECT_EQ(session_resource_entry(Json{{"id", 5}})["uri"], "tonwick://sessions//events");
}

TEST(SubscriptionTable, HoldsEightUrisAndRefreshesOnlyWithRoom) {
  SubscriptionTable table;
  // Leaves one of the eight places free, since a held URI can be refreshed only while there is
  // room.
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(table.subscribe(uri(std::to_string(i)), {1, "0"}));
  EXPECT_TRUE(table.subscribe(uri("0"), {2, "5"}));  // refreshed in place
  // Still seven, so the second subscription to URI 0 replaced the first instead of taking another
  // place.
  EXPECT_EQ(table.uris().size(), 7u);
  EXPECT_TRUE(table.subscribe(uri("7"), {1, "0"}));
  EXPECT_FALSE(table.subscribe(uri("0"), {3, "9"}));  // full, even for a held URI
  EXPECT_FALSE(table.subscribe(uri("8"), {1, "0"}));
  // "5" shows both that the refresh with room took effect and that the refused one with "9"
  // changed nothing.
  table.with([](auto& entries) { EXPECT_EQ(entries.at(uri("0")).cursor, "5"); });
  // Removing a URI that is not held does nothing: eight less URI 3 leaves the seven expected
  // below.
  table.unsubscribe(uri("never"));
  table.unsubscribe(uri("3"));
  EXPECT_EQ(table.uris().size(), 7u);
}

struct ResourceErrorCase {
  const char* name;
  const char* method;
  Json params;
  // The complete answer as compact JSON, which for the unsubscribe row is a success.
  std::string message;
};

void PrintTo(const ResourceErrorCase& c, std::ostream* out) { *out << c.name; }

class ResourceRequest : public ::testing::TestWithParam<ResourceErrorCase> {};

TEST_P(ResourceRequest, AnswersFailuresAsJsonRpcErrors) {
  // An empty folder without a "status.json", so the server finds no application running.
  TempFolder data;
  RunningServer server(ServerSettings(data.path()));
  const Json answer = server.request(3, GetParam().method, GetParam().params);
  EXPECT_EQ(to_compact_json(answer), GetParam().message);
}

// The id 3 matches the one the test sends. The message goes in as it is, so it must not need JSON
// escaping.
std::string resource_error(std::string_view message) {
  return R"({"error":{"code":-32000,"message":")" + std::string(message) + R"("},"id":3,"jsonrpc":"2.0"})";
}

// The URI is checked before the application is looked for: the invalid and the missing URI give
// "invalid_resource" although no application runs, while a valid one gets as far as
// "app_unavailable". Unsubscribing checks neither, so even "anything" gets an empty result.
INSTANTIATE_TEST_SUITE_P(
    Offline, ResourceRequest,
    ::testing::Values(
        ResourceErrorCase{"ListWithoutApp", "resources/list", nullptr, resource_error("app_unavailable")},
        ResourceErrorCase{"ReadWithoutApp", "resources/read", Json{{"uri", uri(kId)}}, resource_error("app_unavailable")},
        ResourceErrorCase{"ReadInvalidUri", "resources/read", Json{{"uri", "tonwick://sessions//events"}},
                          resource_error("invalid_resource")},
        ResourceErrorCase{"SubscribeWithoutUri", "resources/subscribe", Json::object(),
                          resource_error("invalid_resource")},
        ResourceErrorCase{"SubscribeWithoutApp", "resources/subscribe", Json{{"uri", uri(kId)}},
                          resource_error("app_unavailable")},
        ResourceErrorCase{"UnsubscribeNeverFails", "resources/unsubscribe", Json{{"uri", "anything"}},
                          R"({"id":3,"jsonrpc":"2.0","result":{}})"}),
    [](const auto& info) { return std::string(info.param.name); });


// The session id "00000000-0000-4000-8000-00000000000<n>".
std::string session(int n) { return "00000000-0000-4000-8000-00000000000" + std::to_string(n); }

TEST(ResourcesList, OneEntryPerSharedSessionInTheApplicationsOrder) {
  TempFolder data;
  FakeApplication app(data.path(), [](const std::string& name, const Json&) -> std::expected<Json, std::string> {
    // Any other request gets an error, so the test also fails if the server asks for something
    // besides the list.
    if (name != "list_sessions") return std::unexpected(std::string("unexpected"));
    // Session 2 stands before session 1, so a server that sorted the entries would be noticed.
    return Json{{"sessions", Json::array({Json{{"id", session(2)}}, Json{{"id", session(1)}, {"title", "t"}}})}};
  });
  RunningServer server(ServerSettings(data.path()));
  EXPECT_EQ(to_compact_json(server.request(3, "resources/list", Json::object())),
            R"({"id":3,"jsonrpc":"2.0","result":{"resources":[{"mimeType":"application/json","name":"Practice events","uri":")" +
                uri(session(2)) + R"("},{"mimeType":"application/json","name":"Practice events","uri":")" +
                uri(session(1)) + R"("}]}})");
}

TEST(ResourcesList, AnswerWithoutSessionsListsNothing) {
  TempFolder data;
  // "sessions" is a string here instead of an array; the expected answer is an empty list and not
  // an error.
  FakeApplication app(data.path(), [](const std::string&, const Json&) { return Json{{"sessions", "none"}}; });
  RunningServer server(ServerSettings(data.path()));
  EXPECT_EQ(server.request(3, "resources/list", nullptr)["result"], (Json{{"resources", Json::array()}}));
}

struct ReadCase {
  const char* name;
  // What the application gives as its newest cursor. It is Json because some rows pass a number or
  // null where a string of digits is expected.
  Json cursor;
  // What the second request has to carry: the cursor less 20, but not below 0.
  const char* after_cursor;
};

void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class ResourcesRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(ResourcesRead, ReachesBackTwentyEventsFromTheNewest) {
  TempFolder data;
  const Json events{{"cursor", "7"}, {"events", Json::array({Json{{"type", "recording.saved"}, {"text", "한"}}})}};
  FakeApplication app(data.path(), [&](const std::string&, const Json& arguments) {
    // The server asks twice. The first request has no after_cursor and learns only the newest
    // cursor; the second carries one and gets the events.
    return arguments.contains("after_cursor") ? events : Json{{"cursor", GetParam().cursor}};
  });
  RunningServer server(ServerSettings(data.path()));
  const std::string upper = uri("0F8FAD5B-D9CB-469F-A165-70867728950E");
  const Json answer = server.request(3, "resources/read", Json{{"uri", upper}});
  // The events are a JSON document inside a JSON string: the inner call writes the document, the
  // outer one quotes and escapes it.
  EXPECT_EQ(to_compact_json(answer["result"]),
            R"({"contents":[{"mimeType":"application/json","text":)" + to_compact_json(Json(to_compact_json(events))) +
                R"(,"uri":")" + upper + R"("}]})");
  const auto requests = app.requests();
  // Stops the test here on any other number, because the next lines index both requests.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].arguments, (Json{{"session_id", "0F8FAD5B-D9CB-469F-A165-70867728950E"}}));
  EXPECT_EQ(requests[1].arguments,
            (Json{{"after_cursor", GetParam().after_cursor}, {"session_id", "0F8FAD5B-D9CB-469F-A165-70867728950E"}}));
}

// 125 less 20 gives "105", and "+30" gives "10" because a plus sign is accepted. 5 and 20 both end
// at "0". A cursor that is negative, has other characters in it, or is not a string also leads to
// "0", so reading starts from the beginning.
INSTANTIATE_TEST_SUITE_P(Cursors, ResourcesRead,
                         ::testing::Values(ReadCase{"Five", "5", "0"}, ReadCase{"Twenty", "20", "0"},
                                           ReadCase{"HundredTwentyFive", "125", "105"},
                                           ReadCase{"Plus", "+30", "10"}, ReadCase{"NotDigits", "12a", "0"},
                                           ReadCase{"Negative", "-30", "0"}, ReadCase{"Number", 125, "0"},
                                           ReadCase{"Absent", nullptr, "0"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sessions whose events the test moves on: cursor and access epoch per session id.
class MovingSessions {
 public:
  void set(const std::string& id, Json cursor, Json epoch) {
    // Cursor and epoch change under one lock, so a check never sees the new cursor together with
    // the old epoch.
    std::lock_guard lock(mutex_);
    state_[id] = {std::move(cursor), std::move(epoch)};
  }
  void fail(const std::string& id) {
    std::lock_guard lock(mutex_);
    failing_[id] = true;
  }
  std::expected<Json, std::string> answer(const Json& arguments) {
    std::lock_guard lock(mutex_);
    const std::string id = arguments.value("session_id", "");
    // A failure goes before any state, and set() does not lift it.
    if (failing_[id]) return std::unexpected(std::string("session_not_shared"));
    // An id that was never set gets null for both values rather than an error.
    const auto& [cursor, epoch] = state_[id];
    // The list stays empty whatever the cursor is, so in these tests the server can tell new
    // events only by the cursor.
    return Json{{"access_epoch", epoch}, {"cursor", cursor}, {"events", Json::array()}};
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::pair<Json, Json>> state_;
  std::map<std::string, bool> failing_;
};

class Subscriptions : public ::testing::Test {
 protected:
  Subscriptions() {
    // Nine sessions, one more than a server lets a client subscribe to. The server already runs at
    // this point, but without a subscription it has none of them to check.
    for (int n = 0; n < 9; ++n) sessions_.set(session(n), "0", 1);
  }

  static ServerSettings settings(const std::filesystem::path& data) {
    ServerSettings settings(data);
    settings.watch_interval = std::chrono::milliseconds(10);
    return settings;
  }

  static std::string updated(const std::string& uri) {
    return R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":")" + uri + "\"}}\n";
  }

  bool subscribe(const std::string& uri) {
    // Each request needs a fresh id: the sink keeps all lines and wait_for_id returns the first
    // match, so a reused id would bring back the old answer.
    return server_.request(next_id_++, "resources/subscribe", Json{{"uri", uri}}).contains("result");
  }

  int next_id_ = 100;

  // The order matters. The callback uses sessions_, and the application and the server use the
  // folder, so those two come first. Destruction runs backwards and stops the server before what
  // it talks to goes away.
  MovingSessions sessions_;
  TempFolder data_;
  FakeApplication app_{data_.path(), [this](const std::string&, const Json& arguments) {
                         return sessions_.answer(arguments);
                       }};
  RunningServer server_{settings(data_.path())};
};

TEST_F(Subscriptions, NewEventsAreAnnouncedOnce) {
  ASSERT_TRUE(subscribe(uri(session(1))));
  sessions_.set(session(1), "1", 1);
  const auto line = updated(uri(session(1)));
  // Waiting here before the cursor moves on keeps the two changes apart; one check could otherwise
  // see both and announce them together.
  ASSERT_TRUE(eventually([&] { return server_.sink().text().find(line) != std::string::npos; }));
  sessions_.set(session(1), "2", 1);
  ASSERT_TRUE(eventually([&] {
    const std::string text = server_.sink().text();
    // Both announcements are the same text, as they hold just the URI. The first and the last
    // place found differ only when there are two.
    return text.find(line) != text.rfind(line);
  }));
}

TEST_F(Subscriptions, EightAtMost) {
  for (int n = 0; n < 8; ++n) ASSERT_TRUE(subscribe(uri(session(n))));
  EXPECT_TRUE(subscribe(uri(session(8))) == false);
  // Session 0 is already subscribed, yet is refused too, because the full table is not refreshed.
  EXPECT_EQ(to_compact_json(server_.request("again", "resources/subscribe", Json{{"uri", uri(session(0))}})),
            R"({"error":{"code":-32000,"message":"subscription_limit"},"id":"again","jsonrpc":"2.0"})");
  // Gives back one place, which the refused session 8 can then take.
  EXPECT_EQ(server_.request("u", "resources/unsubscribe", Json{{"uri", uri(session(3))}})["result"], Json::object());
  EXPECT_TRUE(subscribe(uri(session(8))));
}

// A subscription whose session changed access while the application ran, or
// can no longer be read, is dropped: the room it held is free again, and the
// client is told to look at the list again, so that it can subscribe anew.
TEST_F(Subscriptions, DroppedWithListChangedWhenAccessChangesOrTheCheckFails) {
  for (int n = 0; n < 8; ++n) ASSERT_TRUE(subscribe(uri(session(n))));
  sessions_.set(session(2), "5", 2);  // new events, but under another access epoch
  sessions_.fail(session(5));
  // Repeated until a check has dropped a subscription; up to then the table is full and the
  // request is refused.
  ASSERT_TRUE(eventually([&] { return subscribe(uri(session(8))); }));
  // Takes the second place, so both sessions must have been dropped: 8 less 2 plus 2 fills the
  // table again.
  ASSERT_TRUE(eventually([&] { return subscribe(uri("0F8FAD5B-D9CB-469F-A165-70867728950E")); }));
  // The cursor of session 2 moved as well, but under the new epoch that is not announced as an
  // update.
  EXPECT_EQ(server_.sink().text().find("notifications/resources/updated"), std::string::npos);
  const std::string list_changed = R"({"jsonrpc":"2.0","method":"notifications/resources/list_changed"})" "\n";
  EXPECT_TRUE(eventually([&] { return server_.sink().text().find(list_changed) != std::string::npos; }));
}

// The application restarts: its new instance has a new token and a new access
// epoch. The subscription waits while no application runs, is renewed by the
// first check the new instance answers, and tells of the events that came.
TEST(SubscriptionsAcrossRestarts, RenewedWithTheNextInstance) {
  TempFolder data;
  MovingSessions sessions;
  sessions.set(session(1), "0", 1);
  const auto answer = [&](const std::string&, const Json& arguments) { return sessions.answer(arguments); };
  // Held in an optional so that the test can end the first instance and start the second in the
  // same folder while the server goes on running.
  std::optional<FakeApplication> app(std::in_place, data.path(), answer, "first instance");
  ServerSettings settings(data.path());
  settings.watch_interval = std::chrono::milliseconds(10);
  RunningServer server(std::move(settings));
  ASSERT_TRUE(server.request(1, "resources/subscribe", Json{{"uri", uri(session(1))}}).contains("result"));

  app.reset();
  std::filesystem::remove(bridge_dir(data.path()) / "status.json");  // stopped long ago
  // Set while no application answers, so the server first sees cursor 3 and epoch 7 together, from
  // the second instance.
  sessions.set(session(1), "3", 7);
  app.emplace(data.path(), answer, "second instance");
  const std::string updated =
      R"({"jsonrpc":"2.0","method":"notifications/resources/updated","params":{"uri":")" + uri(session(1)) + "\"}}\n";
  ASSERT_TRUE(eventually([&] { return server.sink().text().find(updated) != std::string::npos; }));
  // The epoch went from 1 to 7 here too, but with a new instance this renews the subscription
  // instead of dropping it, so the client is not sent back to the list.
  EXPECT_EQ(server.sink().text().find("list_changed"), std::string::npos);
}

}  // namespace
}  // namespace tonwick::mcp::testing
