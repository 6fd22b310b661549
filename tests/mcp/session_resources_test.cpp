#include "mcp/server_harness.h"
#include "mcp/session_resources.h"

#include "test_support/temp_folder.h"
#include "util/json_writer.h"

#include <gtest/gtest.h>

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

class SessionIdFromUri : public ::testing::TestWithParam<UriCase> {};

TEST_P(SessionIdFromUri, TakesTheUuidAsWritten) {
  const auto id = session_id_from_uri(GetParam().uri);
  EXPECT_EQ(id.value_or(id ? "" : id.error()), GetParam().id.empty() ? "invalid_resource" : GetParam().id);
}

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
  EXPECT_EQ(to_compact_json(session_resource_entry(Json{{"id", kId}, {"title", "x"}})),
            R"({"mimeType":"application/json","name":"Practice events","uri":"tonwick://sessions/)" +
                std::string(kId) + R"(/events"})");
  EXPECT_EQ(session_resource_entry(Json{{"id", 5}})["uri"], "tonwick://sessions//events");
}

TEST(SubscriptionTable, HoldsEightUrisAndRefreshesOnlyWithRoom) {
  SubscriptionTable table;
  for (int i = 0; i < 7; ++i) EXPECT_TRUE(table.subscribe(uri(std::to_string(i)), {1, "0"}));
  EXPECT_TRUE(table.subscribe(uri("0"), {2, "5"}));  // refreshed in place
  EXPECT_EQ(table.uris().size(), 7u);
  EXPECT_TRUE(table.subscribe(uri("7"), {1, "0"}));
  EXPECT_FALSE(table.subscribe(uri("0"), {3, "9"}));  // full, even for a held URI
  EXPECT_FALSE(table.subscribe(uri("8"), {1, "0"}));
  table.with([](auto& entries) { EXPECT_EQ(entries.at(uri("0")).cursor, "5"); });
  table.unsubscribe(uri("never"));
  table.unsubscribe(uri("3"));
  EXPECT_EQ(table.uris().size(), 7u);
}

struct ResourceErrorCase {
  const char* name;
  const char* method;
  Json params;
  std::string message;
};

class ResourceRequest : public ::testing::TestWithParam<ResourceErrorCase> {};

TEST_P(ResourceRequest, AnswersFailuresAsJsonRpcErrors) {
  TempFolder data;
  RunningServer server(ServerSettings(data.path()));
  const Json answer = server.request(3, GetParam().method, GetParam().params);
  EXPECT_EQ(to_compact_json(answer), GetParam().message);
}

std::string resource_error(std::string_view message) {
  return R"({"error":{"code":-32000,"message":")" + std::string(message) + R"("},"id":3,"jsonrpc":"2.0"})";
}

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

}  // namespace
}  // namespace tonwick::mcp::testing
