/*
 * Checks the bridge's file layer with no service running: the exact JSON text it writes, the
 * answer and mark names it derives from a request's name, and which files the bounded reader
 * accepts. Each test fills the bridge folder under the fixture's temporary data folder and calls
 * the protocol functions directly. Expected texts are compared byte for byte, so key order and
 * spacing are part of what is fixed here.
 */
#include "transport/bridge_protocol.h"

#include "bridge/bridge_fixture.h"
#include "util/json_writer.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <functional>

namespace tonwick {
namespace {

using BridgeProtocolTest = BridgeFolderTest;

TEST_F(BridgeProtocolTest, FilesAreCompactSortedAndPrivate) {
  std::filesystem::create_directories(bridge());
  // A time before the epoch is written as 0, which is why -7 does not show up in the expected
  // text.
  const BridgeStatus status{.enabled = true, .token = "t", .updated_at = -7};
  const auto folder = FolderHandle::open(bridge());
  ASSERT_TRUE(folder);
  const std::vector<std::pair<std::string, std::function<std::expected<void, std::string>()>>> writers = {
      {"status.json", [&] { return write_bridge_status(folder->fd(), status); }},
      {"x.response.json",
       [&] { return write_json_atomic(folder->fd(), "x.response.json", bridge_status_json(status)); }},
  };
  for (const auto& [name, write] : writers) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(write());
    EXPECT_EQ(read_file(bridge() / name), R"({"enabled":true,"token":"t","updated_at":0})");
    EXPECT_EQ(std::filesystem::status(bridge() / name).permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The written file goes first, so that anything still in the folder can only be a leftover of
    // the write.
    std::filesystem::remove(bridge() / name);
    EXPECT_TRUE(std::filesystem::is_empty(bridge()));  // no temporary file left
  }

  // Keys are given out of order at both levels, z before a and y before b, and must come out
  // sorted at both; a null token is written as null, not left out.
  const Json request = bridge_request_json(
      {.arguments = Json{{"z", 1}, {"a", {{"y", 2}, {"b", 3}}}}, .expires_at = 15000, .name = "n", .token = nullptr});
  EXPECT_EQ(to_compact_json(request),
            R"({"arguments":{"a":{"b":3,"y":2},"z":1},"expires_at":15000,"name":"n","token":null})");
}

TEST_F(BridgeProtocolTest, AnswerFileNamesReplaceEveryRequestSuffix) {
  // A name that is nothing but the suffix still counts as a request, and a doubled suffix is
  // replaced in both places.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc.request.json", "abc.response.json"},
      {".request.json", ".response.json"},
      {"a.request.json.request.json", "a.response.json.response.json"},
  };
  for (const auto& [request, answer] : cases) {
    EXPECT_TRUE(is_request_file_name(request)) << request;
    EXPECT_EQ(response_file_name_for(request), answer);
  }
  EXPECT_EQ(unanswered_file_name_for("a.request.json.request.json"), "a.unanswered.json.unanswered.json");
  // The suffix has to end the name, so a request still lying under a temporary name is not picked
  // up half written.
  EXPECT_FALSE(is_request_file_name("abc.request.json.tmp"));
  EXPECT_FALSE(is_request_file_name(".abc.request.json.Ab12Cd"));
}

TEST_F(BridgeProtocolTest, ResponsesRoundTrip) {
  EXPECT_EQ(to_compact_json(bridge_response_json(Json{{"id", 1}})), R"({"result":{"id":1}})");
  EXPECT_EQ(to_compact_json(bridge_response_json(std::unexpected("expired_request"))),
            R"({"error":"expired_request"})");
}

TEST_F(BridgeProtocolTest, ReadsRegularFilesUpToTheLimit) {
  // The limit is inclusive: 100 bytes pass a limit of 100, 101 do not.
  write_bytes("fits", std::string(100, 'x'));
  write_bytes("over", std::string(101, 'x'));
  const auto fits = read_bridge_file(AT_FDCWD, bridge() / "fits", 100);
  ASSERT_TRUE(fits);
  EXPECT_EQ(fits->size(), 100u);
  EXPECT_EQ(read_bridge_file(AT_FDCWD, bridge() / "over", 100), std::unexpected(BridgeFileError::too_large));
  EXPECT_EQ(read_bridge_file(AT_FDCWD, bridge() / "missing", 100), std::unexpected(BridgeFileError::unreadable));
}

TEST_F(BridgeProtocolTest, RefusesLinksFoldersAndPipes) {
  write_bytes("target", "{}");
  // The target is a small regular file, so the refusal can only come from the link itself.
  std::filesystem::create_symlink(bridge() / "target", bridge() / "link");
  std::filesystem::create_directory(bridge() / "folder");
  // Nobody writes to this pipe, so a plain blocking open for reading would hang the test.
  ASSERT_EQ(::mkfifo((bridge() / "pipe").c_str(), 0600), 0);
  for (const char* name : {"link", "folder", "pipe"}) {
    EXPECT_EQ(read_bridge_file(AT_FDCWD, bridge() / name, 100), std::unexpected(BridgeFileError::not_regular))
        << name;
  }
}

}  // namespace
}  // namespace tonwick
