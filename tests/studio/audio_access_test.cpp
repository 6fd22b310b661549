/*
 * Checks who may read the audio of a take and how its bytes are handed out. The user interface
 * gives a grant for one pair of session and take, kept in the store's audio_grants. With it,
 * read_recording_audio returns the file in base64 chunks together with the size and SHA-256 of the
 * whole file. A reader starts at offset 0, then sends back next_offset_bytes and the digest until
 * the reply is complete, so a file that changes in between is noticed.
 */
#include "studio/audio_access.h"
#include "studio/tool_handler.h"

#include "test_support/studio_fixture.h"
#include "util/digest.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tonwick {
namespace {

constexpr const char* kSessionId = "S1";
// The size is divisible by three, so a full chunk becomes 262,144 base64 characters without
// padding.
constexpr std::size_t kChunk = 196'608;

class AudioAccess : public StudioTest {
 protected:
  void SetUp() override {
    StudioTest::SetUp();
    add_session(kSessionId);
    add_take(kTakeId, 2000, kSessionId);
    store().db.permissions.enabled = true;
  }

  Json take_arguments() const { return Json{{"session_id", kSessionId}, {"take_id", kTakeId}}; }

  // Always asks as the user interface, and goes through handle_tool so that its checks are tested
  // too.
  std::string grant(const Json& allowed) {
    Json arguments = take_arguments();
    arguments["allowed"] = allowed;
    const auto reply = handle_tool(studio(), "local_audio_grant", arguments, true);
    return reply ? "ok" : reply.error();
  }

  // The catalogue names, past the argument check that the catalogue performs.
  std::expected<Json, std::string> ask(std::string_view name, const Json& arguments, bool local = false) {
    // The outer value says whether the name was one of these actions at all; the inner one is the
    // answer or its error.
    auto reply = answer_audio_access_action(studio(), name, arguments, local);
    EXPECT_TRUE(reply.has_value());
    return std::move(*reply);
  }
  // Members of extra are added to the usual arguments and replace those of the same name.
  std::expected<Json, std::string> read(const Json& extra = Json::object()) {
    Json arguments = take_arguments();
    arguments.update(extra);
    return ask("read_recording_audio", arguments);
  }

  // The pattern repeats every 251 bytes, which does not divide the chunk size. The second chunk
  // thus starts with 23 (196,608 leaves 75, and 75 * 7 % 251 is 23), not with 0 as the first does,
  // so a wrong offset shows. The stream is a temporary: it is closed, and the bytes written,
  // before the function returns.
  std::string write_take_file(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    std::ofstream(root() / "audio" / (std::string(kTakeId) + ".wav"), std::ios::binary) << bytes;
    return bytes;
  }

  // The form in which the store keeps a grant: session, colon, take.
  const std::string grant_text_ = std::string(kSessionId) + ":" + kTakeId;
};

TEST_F(AudioAccess, GrantNeedsAccessOnAndASharedSession) {
  store().db.permissions.enabled = false;
  EXPECT_EQ(grant(true), "mcp_disabled");
  store().db.permissions.enabled = true;
  store().db.sessions[0]["shared"] = false;
  EXPECT_EQ(grant(true), "mcp_disabled");
  store().db.sessions[0]["shared"] = true;
  add_session("S2");
  EXPECT_EQ(handle_tool(studio(), "local_audio_grant", Json{{"session_id", "S2"}, {"take_id", kTakeId}}, true).error(),
            "take_not_in_session");
  EXPECT_TRUE(store().audio_grants.empty());

  ASSERT_EQ(grant(true), "ok");
  EXPECT_EQ(store().audio_grants, std::set<std::string>{grant_text_});
  // Any call replaces the earlier decision, so this one also withdraws the grant made just before.
  ASSERT_EQ(grant("true"), "ok");  // only JSON true grants
  EXPECT_TRUE(store().audio_grants.empty());
  ASSERT_EQ(grant(false), "ok");
}

TEST_F(AudioAccess, GrantIsAllowedWhileRecording) {
  ASSERT_TRUE(apply_record_action(studio(), "press"));
  EXPECT_EQ(grant(true), "ok");
}

TEST_F(AudioAccess, AccessAnswer) {
  const Json denied{{"allowed", false}, {"session_id", kSessionId}, {"take_id", kTakeId}};
  EXPECT_EQ(ask("get_recording_audio_access", take_arguments()).value(), denied);
  store().audio_grants.insert(grant_text_);
  Json allowed = denied;
  allowed["allowed"] = true;
  EXPECT_EQ(ask("get_recording_audio_access", take_arguments()).value(), allowed);
  store().db.sessions[0]["shared"] = false;
  EXPECT_EQ(ask("get_recording_audio_access", take_arguments()).error(), "session_not_shared");
  // The user interface gets its answer even when the session is no longer shared.
  EXPECT_EQ(ask("get_recording_audio_access", take_arguments(), true).value(), allowed);
}

TEST_F(AudioAccess, ReadNeedsTheGrant) {
  write_take_file(10);
  EXPECT_EQ(read().error(), "audio_access_denied");
  store().audio_grants.insert(grant_text_);
  EXPECT_TRUE(read());
  // Sharing withdrawn and given again: the grant is gone for good.
  ASSERT_TRUE(handle_tool(studio(), "local_share", Json{{"session_id", kSessionId}, {"shared", false}}, true));
  ASSERT_TRUE(handle_tool(studio(), "local_share", Json{{"session_id", kSessionId}, {"shared", true}}, true));
  EXPECT_EQ(read().error(), "audio_access_denied");
}

TEST_F(AudioAccess, ReadsTheFileInCheckedChunks) {
  store().audio_grants.insert(grant_text_);
  // One byte more than a chunk gives the smallest file that needs a second read.
  const std::string bytes = write_take_file(kChunk + 1);
  const std::string digest = sha256_hex(bytes);

  const auto first = read();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, (Json{{"complete", false},
                          {"data_base64", base64_encode(bytes.substr(0, kChunk))},
                          {"mime_type", "audio/wav"},
                          {"next_offset_bytes", kChunk},
                          {"offset_bytes", 0},
                          {"sha256", digest},
                          {"take_id", kTakeId},
                          {"total_bytes", kChunk + 1}}));

  // A read past the start has to carry the digest from the first reply.
  const auto second = read(Json{{"offset_bytes", kChunk}, {"expected_sha256", digest}});
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["data_base64"], base64_encode(bytes.substr(kChunk)));
  EXPECT_EQ((*second)["complete"], true);
  EXPECT_EQ((*second)["next_offset_bytes"], kChunk + 1);

  // An offset equal to the size is still valid and gives an empty, complete chunk; only one beyond
  // it is refused.
  const auto at_end = read(Json{{"offset_bytes", kChunk + 1}, {"expected_sha256", digest}});
  ASSERT_TRUE(at_end) << at_end.error();
  EXPECT_EQ((*at_end)["data_base64"], "");
  EXPECT_EQ((*at_end)["complete"], true);
}

// A file that fills the chunk exactly must not announce a second, empty one.
TEST_F(AudioAccess, AFileOfOneChunkIsCompleteAtOnce) {
  store().audio_grants.insert(grant_text_);
  write_take_file(kChunk);
  const auto reply = read();
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ((*reply)["complete"], true);
  EXPECT_EQ((*reply)["next_offset_bytes"], kChunk);
}

TEST_F(AudioAccess, RefusedReads) {
  store().audio_grants.insert(grant_text_);
  const std::string digest = sha256_hex(write_take_file(5000));
  struct Case {
    Json extra;
    std::string error;
  };
  // An offset needs a digest and may not pass the 5000 bytes. A digest that is given must match
  // even at offset 0, and null counts as given.
  const Case cases[] = {
      {Json{{"offset_bytes", 1000}}, "invalid_audio_offset"},
      {Json{{"offset_bytes", 1000}, {"expected_sha256", ""}}, "invalid_audio_offset"},
      {Json{{"offset_bytes", 5001}, {"expected_sha256", digest}}, "invalid_audio_offset"},
      {Json{{"expected_sha256", std::string(64, '0')}}, "audio_changed"},
      {Json{{"expected_sha256", nullptr}}, "audio_changed"},
      {Json{{"offset_bytes", 1000}, {"expected_sha256", std::string(64, 'a')}}, "audio_changed"},
  };
  for (const Case& c : cases) EXPECT_EQ(read(c.extra).error(), c.error) << c.extra;
  EXPECT_TRUE(read(Json{{"offset_bytes", 1000}, {"expected_sha256", digest}}));

  // The take is still in the library and granted, so the system's own error comes through.
  std::filesystem::remove(root() / "audio" / (std::string(kTakeId) + ".wav"));
  EXPECT_EQ(read().error(), "No such file or directory (os error 2)");
}

TEST_F(AudioAccess, SizeLimit) {
  store().audio_grants.insert(grant_text_);
  // The limit is 64 MiB (64 * 1,048,576 bytes) and includes that size itself.
  write_take_file(67'108'864);
  EXPECT_TRUE(read());
  write_take_file(67'108'865);
  EXPECT_EQ(read().error(), "audio_too_large");
}

}  // namespace
}  // namespace tonwick
