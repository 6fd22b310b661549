/*
 * Compares the complete answer of get_status with the expected JSON and follows its active session
 * as other tools change it. The transcription tools are then held to one fixed "unsupported"
 * answer, given only once the take has passed the usual access checks.
 */
#include "test_support/tool_fixture.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

class StatusTools : public ToolTest {};

TEST_F(StatusTools, StatusReportsSwitchesAndTheActiveSession) {
  // Only this switch is turned on, so an answer that mixed up two permissions would show.
  store().db.permissions.taxonomy_read = true;
  const Json status = answer("get_status", Json::object(), false);
  // The whole object is compared, so a new, missing or renamed member fails here, and the version
  // text has to be changed together with the program's.
  EXPECT_EQ(status, (Json{{"available", true},
                          {"platform", "linux"},
                          {"version", "0.6.13"},
                          {"mcp_enabled", true},
                          {"capabilities", Json{{"transcription", false},
                                                {"audio_transfer", true},
                                                {"automatic_recording", false},
                                                {"icloud", false}}},
                          {"permissions", Json{{"enabled", true},
                                               {"library", false},
                                               {"taxonomy_read", true},
                                               {"taxonomy_manage", false},
                                               {"transcript", false}}},
                          {"active_session_id", nullptr}}));

  const Json started = answer("start_practice", Json{{"title", "t"}, {"script", "s"}, {"goal", "g"}}, false);
  EXPECT_EQ(answer("get_status", Json::object())["active_session_id"], started["session_id"]);
  const Json memo = answer("create_memo", Json{{"title", "m"}});
  // Selecting a memo ends the active session's turn, so the status goes back to null.
  answer("select_memo", Json{{"memo_id", memo["id"]}});
  EXPECT_EQ(answer("get_status", Json::object())["active_session_id"], nullptr);

  store().db.permissions.enabled = false;
  // The status can still be read here with the main switch off, and it reports that switch as
  // false.
  EXPECT_EQ(answer("get_status", Json::object(), true)["mcp_enabled"], false);
}

TEST_F(StatusTools, TranscriptionIsUnsupportedForVisibleTakes) {
  // One shared session with a normal take and one in the trash, plus a take that belongs to no
  // session.
  store().db.sessions = {Json{{"id", "s"}, {"shared", true}}};
  store().db.recordings = {Json{{"id", "t"}, {"session_id", "s"}},
                           Json{{"id", "binned"}, {"session_id", "s"}, {"deleted_at", 1}},
                           Json{{"id", "loose"}, {"session_id", nullptr}}};
  const Json unsupported{{"status", "unsupported"},
                         {"supported", false},
                         {"platform", "linux"},
                         {"reason", "No local Linux transcription engine is bundled."},
                         {"text", nullptr}};
  for (const char* tool : {"start_transcription", "get_transcription"}) {
    // The language and offset are accepted and change nothing in the answer.
    EXPECT_EQ(answer(tool, Json{{"take_id", "t"}, {"language", "ko"}, {"offset", 3}}, false), unsupported);
    // A take in the trash is treated as not existing, even for the caller who sees everything. The
    // loose take does exist, but the assistant is refused because no shared session covers it.
    EXPECT_EQ(error(tool, Json{{"take_id", "binned"}}), "recording_not_found");
    EXPECT_EQ(error(tool, Json{{"take_id", "loose"}}, false), "recording_access_denied");
    EXPECT_EQ(error(tool, Json{{"take_id", ""}}), "missing_take_id");
  }
}

}  // namespace
}  // namespace tonwick
