/*
 * Checks what the MCP server writes for given input, mostly as exact bytes. The Transcript cases
 * hand a whole input text to serve_text and compare the output and exit status, which covers line
 * framing, refused requests, the line size limit and the spelling of request ids. Inputs of two
 * lines also show whether the server goes on after an error or ends. The other tests call
 * initialize_result directly for version negotiation, or send one request through transcript and
 * inspect the initialize and tools/list answers. Each run of the server gets a TempFolder of its
 * own, so no data passes between tests.
 */
#include "mcp/server_harness.h"
#include "mcp/server_instructions.h"

#include "test_support/temp_folder.h"
#include "transport/tool_validation.h"
#include "util/json_reader.h"
#include "util/json_writer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace tonwick::mcp::testing {
namespace {

// 40 bytes with no line feed, so that a case can choose its own line ending or none.
constexpr const char* kPing = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
// Members stand in sorted order, id before jsonrpc, whatever order the request used. The id must
// stay the 1 of kPing, and the line feed is part of the answer.
constexpr const char* kPong = "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n";
// The id is null because a line that does not parse yields no id to answer under. -32700 is
// JSON-RPC's code for a parse error.
constexpr const char* kInvalidJson = "{\"error\":{\"code\":-32700,\"message\":\"Invalid JSON\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n";
// Has the same code as kInvalidJson, so the message alone tells a line over the size limit from
// one that is not JSON.
constexpr const char* kTooLarge =
    "{\"error\":{\"code\":-32700,\"message\":\"Message too large\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n";

struct TranscriptCase {
  // Becomes the last part of the test's name, so it must be unique within its instantiation and
  // consist of letters, digits or underscores; googletest rejects other names.
  const char* name;
  std::string input;
  // Empty where the server must stay silent, as after a notification.
  std::string output;
  // Two cases set 1: input that is not UTF-8, and a line cut at the read limit.
  int exit_status = 0;
};

// googletest finds this by argument-dependent lookup and shows the case's name in messages instead
// of the raw bytes of the struct.
void PrintTo(const TranscriptCase& c, std::ostream* out) { *out << c.name; }

// Holds no state; it lets the four instantiations Framing, Refused, LineSize and RequestIds share
// one test body.
class Transcript : public ::testing::TestWithParam<TranscriptCase> {};

TEST_P(Transcript, AnswersByteForByte) {
  TempFolder data;
  const ServedText served = serve_text(GetParam().input, data.path());
  // EXPECT rather than ASSERT, so that a wrong output does not hide a wrong exit status.
  EXPECT_EQ(served.output, GetParam().output);
  EXPECT_EQ(served.exit_status, GetParam().exit_status);
}

// nested_arrays(2) gives [[]]. As the value of params it sits inside the request object, which
// counts as a level too: 126 arrays make 127 levels, which pass, and 127 make 128, which are
// refused.
std::string nested_arrays(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// A line is one message, and the last one may lack its line feed. A line that does not parse gets
// a single error, also when it is empty or holds two pings. A request that parses but lacks
// jsonrpc 2.0 is refused under its own id, such as 1 or "a". Notifications give no output, even a
// cancel for the unknown request 9. The byte ff is not valid UTF-8 and ends the run: the ping
// after it stays unanswered and the exit status is 1.
INSTANTIATE_TEST_SUITE_P(
    Framing, Transcript,
    ::testing::Values(
        TranscriptCase{"Ping", std::string(kPing) + "\n", kPong},
        TranscriptCase{"LastLineWithoutLineFeed", kPing, kPong},
        TranscriptCase{"CarriageReturnIsWhiteSpace", std::string(kPing) + "\r\n", kPong},
        TranscriptCase{"MissingJsonrpc", "{\"id\":1,\"method\":\"ping\"}\n",
                       "{\"error\":{\"code\":-32600,\"message\":\"Invalid Request\"},\"id\":1,\"jsonrpc\":\"2.0\"}\n"},
        TranscriptCase{"OtherJsonrpc", "{\"jsonrpc\":\"1.0\",\"id\":\"a\",\"method\":\"ping\"}\n",
                       "{\"error\":{\"code\":-32600,\"message\":\"Invalid Request\"},\"id\":\"a\",\"jsonrpc\":\"2.0\"}\n"},
        TranscriptCase{"NullIdIsAnId", "{\"id\":null,\"method\":\"ping\"}\n",
                       "{\"error\":{\"code\":-32600,\"message\":\"Invalid Request\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n"},
        TranscriptCase{"NullIdAnswered", "{\"jsonrpc\":\"2.0\",\"id\":null,\"method\":\"ping\"}\n",
                       "{\"id\":null,\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
        TranscriptCase{"EmptyLine", "\n", kInvalidJson},
        TranscriptCase{"WhiteSpaceLine", " \t\r\n", kInvalidJson},
        TranscriptCase{"TwoValuesOnALine", std::string(kPing) + " " + kPing + "\n", kInvalidJson},
        TranscriptCase{"NotJson", "{\"jsonrpc\":\"2.0\",\n", kInvalidJson},
        TranscriptCase{"NotificationIgnored", "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n", ""},
        TranscriptCase{"UnknownCancelIgnored",
                       "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/cancelled\",\"params\":{\"requestId\":9}}\n", ""},
        TranscriptCase{"UnknownMethod", "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"Ping\"}\n",
                       "{\"error\":{\"code\":-32601,\"message\":\"Method not found\"},\"id\":2,\"jsonrpc\":\"2.0\"}\n"},
        TranscriptCase{"NonAsciiWrittenAsIs", "{\"jsonrpc\":\"2.0\",\"id\":\"\\ud55c\uae00\",\"method\":\"ping\"}\n",
                       "{\"id\":\"\xed\x95\x9c\xea\xb8\x80\",\"jsonrpc\":\"2.0\",\"result\":{}}\n"},
        TranscriptCase{"NestingOf127Levels",
                       "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":" + nested_arrays(126) + "}\n",
                       kPong},
        TranscriptCase{"NestingOf128LevelsRefused",
                       "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\",\"params\":" + nested_arrays(127) + "}\n",
                       kInvalidJson},
        TranscriptCase{"NotUtf8EndsTheServerWithAFailure", std::string("\"\xff\"\n") + kPing + "\n", "", 1},
        TranscriptCase{"GoesOnAfterErrors", "\n" + std::string(kPing) + "\n", std::string(kInvalidJson) + kPong}),
    [](const auto& info) { return std::string(info.param.name); });

// Expected both where no id was sent and where the id is a boolean, object or array. Unlike
// kInvalidJson, it answers input that did parse.
constexpr const char* kInvalidRequestWithoutId =
    "{\"error\":{\"code\":-32600,\"message\":\"Invalid Request\"},\"id\":null,\"jsonrpc\":\"2.0\"}\n";

// A ping whose "id" member is written as `id`.
std::string ping_with_id(const std::string& id) {
  // The id goes in as JSON text, so true becomes a boolean and a string would need its own quotes.
  // The line feed is a separate ordinary literal because a raw string would keep the backslash and
  // the n as two characters.
  return R"({"jsonrpc":"2.0","id":)" + id + R"(,"method":"ping"})" "\n";
}

// Refused under the id that `id_text` writes.
std::string invalid_request(const std::string& id_text) {
  // For the string id m the caller passes the text with its quotes, "m"; for the number 11 it
  // passes just 11.
  return R"({"error":{"code":-32600,"message":"Invalid Request"},"id":)" + id_text + R"(,"jsonrpc":"2.0"})" "\n";
}

// Requests that cannot be answered under their id, values that are no requests,
// and batches, which this protocol version does not have: refused, so that no
// client waits for them.
INSTANTIATE_TEST_SUITE_P(
    Refused, Transcript,
    ::testing::Values(TranscriptCase{"Number", "5\n", kInvalidRequestWithoutId},
                      TranscriptCase{"String", "\"x\"\n", kInvalidRequestWithoutId},
                      TranscriptCase{"Null", "null\n", kInvalidRequestWithoutId},
                      TranscriptCase{"Boolean", "true\n", kInvalidRequestWithoutId},
                      TranscriptCase{"EmptyObject", "{}\n", kInvalidRequestWithoutId},
                      TranscriptCase{"MissingMethod", R"({"jsonrpc":"2.0","id":11})" "\n", invalid_request("11")},
                      TranscriptCase{"NumericMethod", R"({"jsonrpc":"2.0","id":"m","method":5})" "\n",
                                     invalid_request(R"("m")")},
                      TranscriptCase{"NumericMethodWithoutId", R"({"jsonrpc":"2.0","method":5})" "\n",
                                     kInvalidRequestWithoutId},
                      TranscriptCase{"MissingMethodAndBadId", R"({"jsonrpc":"2.0","id":[1]})" "\n",
                                     kInvalidRequestWithoutId},
                      TranscriptCase{"GoesOnAfterAValueThatIsNoRequest", std::string("5\n") + kPing + "\n",
                                     std::string(kInvalidRequestWithoutId) + kPong},
                      TranscriptCase{"BooleanId", ping_with_id("true"), kInvalidRequestWithoutId},
                      TranscriptCase{"ObjectId", ping_with_id(R"({"a":1})"), kInvalidRequestWithoutId},
                      TranscriptCase{"ArrayId", ping_with_id("[1]"), kInvalidRequestWithoutId},
                      TranscriptCase{"BadIdOfAToolCall",
                                     R"({"jsonrpc":"2.0","id":false,"method":"tools/call","params":{"name":"get_status"}})"
                                     "\n",
                                     kInvalidRequestWithoutId},
                      TranscriptCase{"Batch", std::string("[") + kPing + "]\n", kInvalidRequestWithoutId},
                      TranscriptCase{"EmptyBatch", "[]\n", kInvalidRequestWithoutId},
                      TranscriptCase{"BatchOfNotifications",
                                     R"([{"jsonrpc":"2.0","method":"notifications/initialized"}])" "\n",
                                     kInvalidRequestWithoutId},
                      TranscriptCase{"GoesOnAfterABatch", std::string("[]\n") + kPing + "\n",
                                     std::string(kInvalidRequestWithoutId) + kPong}),
    [](const auto& info) { return std::string(info.param.name); });

// A ping padded with spaces to exactly `size` bytes, line feed included.
std::string padded_ping(std::size_t size) {
  std::string line(kPing);
  // The size must be at least 41, the ping's 40 bytes plus the line feed; below that the unsigned
  // subtraction wraps round and append throws. For 1'048'576 it adds 1'048'535 spaces, which are
  // white space after the JSON value and leave the request unchanged.
  line.append(size - line.size() - 1, ' ');
  line.push_back('\n');
  return line;
}

// The limit of 1'048'576 bytes counts the line feed: OneByteOver has exactly that many bytes
// before its line feed and is refused. The rest of a line that is slightly too long is dropped, so
// the ping after it is answered. At 2'000'000 bytes the server still reports the line as too
// large, but then ends with status 1 and leaves the next ping unanswered.
INSTANTIATE_TEST_SUITE_P(
    LineSize, Transcript,
    ::testing::Values(TranscriptCase{"ExactlyTheLimit", padded_ping(1'048'576), kPong},
                      TranscriptCase{"OneByteOver", padded_ping(1'048'577) + kPing + "\n",
                                     std::string(kTooLarge) + kPong},
                      TranscriptCase{"TwoBytesOver", padded_ping(1'048'578) + kPing + "\n",
                                     std::string(kTooLarge) + kPong},
                      TranscriptCase{"CutAtTheReadLimitEndsTheServerWithAFailure",
                                     padded_ping(2'000'000) + kPing + "\n", kTooLarge, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A ping with `members` before "method", answered with `id` as the answer's id text.
TranscriptCase id_case(const char* name, const std::string& members, const std::string& id) {
  return TranscriptCase{name, "{" + members + ",\"method\":\"ping\"}\n",
                        "{\"id\":" + id + ",\"jsonrpc\":\"2.0\",\"result\":{}}\n"};
}

// Ids come back as the client wrote them, so that it can match its answers.
INSTANTIATE_TEST_SUITE_P(
    RequestIds, Transcript,
    ::testing::Values(
        id_case("IntegerBeyond64Bits", R"("jsonrpc":"2.0","id":10000000000000000000000000)",
                "10000000000000000000000000"),
        id_case("IntegerBeyond53Bits", R"("jsonrpc":"2.0","id":9007199254740993)", "9007199254740993"),
        id_case("NegativeZero", R"("jsonrpc":"2.0","id":-0)", "-0"),
        id_case("TrailingZeros", R"("jsonrpc":"2.0","id":1.50)", "1.50"),
        id_case("Exponent", R"("jsonrpc":"2.0","id":1E3)", "1E3"),
        id_case("WhiteSpaceAround", "\"jsonrpc\":\"2.0\", \"id\" :\t12.0 ", "12.0"),
        id_case("EscapedMemberName", R"("jsonrpc":"2.0","\u0069d":2.0)", "2.0"),
        id_case("LaterOfTwo", R"("id":1.5,"jsonrpc":"2.0","id":2.50)", "2.50"),
        id_case("NotTheIdOfANestedObject", R"("params":{"id":7.0,"a":[{"id":1}]},"jsonrpc":"2.0","id":8.0)", "8.0"),
        id_case("AfterAStringThatLooksLikeIt", R"("x":"}\"id\":3,","jsonrpc":"2.0","id":4e0)", "4e0"),
        id_case("StringAsItReads", R"("jsonrpc":"2.0","id":"\u0041b")", R"("Ab")")),
    [](const auto& info) { return std::string(info.param.name); });

struct VersionCase {
  const char* name;
  // JSON text for the params value; it has to parse, because the test dereferences the result
  // unchecked. The text null stands for a request without params.
  const char* params;
  const char* answered;
};

void PrintTo(const VersionCase& c, std::ostream* out) { *out << c.name; }

class Initialize : public ::testing::TestWithParam<VersionCase> {};

// Calls the function that builds the result, with no server running, so these cases depend on the
// params alone.
TEST_P(Initialize, NegotiatesTheProtocolVersion) {
  const auto result = initialize_result(*parse_json(GetParam().params));
  EXPECT_EQ(result["protocolVersion"], GetParam().answered);
}

// The four listed versions come back as requested. Anything else gets the newest, 2025-11-25: a
// later date, the number 20250618, a missing member or null params.
INSTANTIATE_TEST_SUITE_P(Versions, Initialize,
                         ::testing::Values(VersionCase{"Newest", R"({"protocolVersion":"2025-11-25"})", "2025-11-25"},
                                           VersionCase{"June2025", R"({"protocolVersion":"2025-06-18"})", "2025-06-18"},
                                           VersionCase{"March2025", R"({"protocolVersion":"2025-03-26"})", "2025-03-26"},
                                           VersionCase{"Nov2024", R"({"protocolVersion":"2024-11-05"})", "2024-11-05"},
                                           VersionCase{"OtherDate", R"({"protocolVersion":"2026-01-01"})", "2025-11-25"},
                                           VersionCase{"Number", R"({"protocolVersion":20250618})", "2025-11-25"},
                                           VersionCase{"Absent", R"({})", "2025-11-25"},
                                           VersionCase{"NoParams", R"(null)", "2025-11-25"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(InitializeAnswer, CarriesCapabilitiesServerInfoAndInstructionsInSortedOrder) {
  TempFolder data;
  // An id of 0 is a real id and must come back as 0, not be taken for a missing one.
  const std::string out = transcript(
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})"
      "\n",
      data.path());
  // The instructions pass through to_compact_json so that their quotes and line breaks are escaped
  // as in the answer. The name and version are written out here, so a change of either in the
  // server must be made here too.
  const std::string expected = std::string(R"({"id":0,"jsonrpc":"2.0","result":{"capabilities":{"resources":{"listChanged":true,"subscribe":true},"tools":{}},"instructions":)") +
                               to_compact_json(Json(SERVER_INSTRUCTIONS)) +
                               R"(,"protocolVersion":"2025-06-18","serverInfo":{"name":"tonwick-linux","version":"0.7.0"}}})" + "\n";
  EXPECT_EQ(out, expected);
  // The leading space is part of the expected text.
  EXPECT_TRUE(SERVER_INSTRUCTIONS.starts_with(" The dedicated Tonwick coaching skill is optional."));
}

// The request carries a cursor, yet the whole catalogue must come back in one answer.
TEST(ToolsList, ListsTheWholeCatalogueWithSortedMembers) {
  TempFolder data;
  const std::string out = transcript(R"({"jsonrpc":"2.0","id":"t","method":"tools/list","params":{"cursor":"x"}})"
                                     "\n",
                                     data.path());
  ASSERT_TRUE(out.ends_with("\n"));
  const auto answer = parse_json(out);
  // Ends the test on a parse failure, because the next line dereferences the answer.
  ASSERT_TRUE(answer) << answer.error();
  const Json& tools = (*answer)["result"]["tools"];
  // Also guards front() and back() below, which must not be called on an empty array.
  ASSERT_EQ(tools.size(), 38u);
  // Equal counts, together with the lookup of each name in the loop, catch a tool without a
  // validator and, as long as no name repeats, a validator without a tool.
  ASSERT_EQ(tool_validators().size(), 38u);
  for (const Json& tool : tools) {
    std::vector<std::string> members;
    for (const auto& [name, value] : tool.items()) members.push_back(name);
    // Comparing the full list makes an extra member fail as well as a missing one.
    EXPECT_EQ(members, (std::vector<std::string>{"annotations", "description", "inputSchema", "name"}));
    EXPECT_TRUE(tool_validators().contains(tool["name"].get<std::string>()));
  }
  // Pins both ends of the catalogue's order; the order in between is not checked.
  EXPECT_EQ(tools.front()["name"], "get_recording_audio_access");
  EXPECT_EQ(tools.back()["name"], "get_summary");
  // Members come out sorted, the tool's "annotations" first.
  EXPECT_TRUE(out.starts_with(R"({"id":"t","jsonrpc":"2.0","result":{"tools":[{"annotations":{"destructiveHint":false,)"));
}

}  // namespace
}  // namespace tonwick::mcp::testing
