#include "studio/playback_actions.h"
#include "studio/tool_handler.h"

#include "test_support/studio_fixture.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

constexpr const char* kTakeId = "67e55044-10b1-426f-9247-bb680e5fe0c8";
constexpr const char* kOtherId = "11111111-2222-4333-8444-555555555555";

class ToolHandler : public StudioTest {
 protected:
  std::string call(std::string_view name, const Json& arguments = Json::object(), bool local = true) {
    const auto reply = handle_tool(studio(), name, arguments, local);
    if (!reply) return reply.error();
    if (reply->contains("snapshot")) return std::string((*reply)["snapshot"]["phase"]);
    return reply->dump();
  }

  // "play_take" behind the argument check, which the tool catalogue performs.
  Json play_take(const Json& arguments) {
    const auto reply = answer_playback_action(studio(), "play_take", arguments, true);
    EXPECT_TRUE(reply.has_value());
    if (!*reply) return reply->error();
    return **reply;
  }
};

TEST_F(ToolHandler, OriginChecks) {
  EXPECT_EQ(call("local_view", Json::object(), false), "mcp_disabled");
  store().db.permissions.enabled = true;
  EXPECT_EQ(call("local_view", Json::object(), false), "unknown_tool");
  EXPECT_EQ(call("local_view"), "idle");
  EXPECT_EQ(call("local_nothing"), "unknown_tool: local_nothing");
  EXPECT_EQ(call("rename_category", Json::object(), false), "unknown_tool");
}

TEST_F(ToolHandler, BusyRuleWhileRecording) {
  ASSERT_TRUE(apply_record_action(studio(), "press"));
  studio().background_error = "kept";
  EXPECT_EQ(call("local_play", Json{{"take_id", kTakeId}}), "recording_in_progress");
  EXPECT_EQ(studio().background_error, "kept");
  // An allowed name passes the rule and clears the error even when it then fails.
  EXPECT_EQ(call("local_storage_info"), "unknown_tool: local_storage_info");
  EXPECT_FALSE(studio().background_error);
}

TEST_F(ToolHandler, BusyRuleDuringShadowing) {
  studio().reference_run = ReferenceRun{};
  EXPECT_EQ(call("local_view"), "recording_in_progress");
}

TEST_F(ToolHandler, LocalPlayLoopsOnlyForTrue) {
  add_take(kTakeId);
  EXPECT_EQ(call("local_play", Json{{"take_id", kTakeId}, {"loop", true}}), "loop_playback");
  EXPECT_EQ(call("local_play", Json{{"take_id", kTakeId}, {"loop", "yes"}}), "playback_once");
  EXPECT_EQ(call("local_play", Json::object()), "missing_take_id");
  studio().sequence_playing = true;
  EXPECT_EQ(call("local_play", Json{{"take_id", kOtherId}}), "recording_not_found");
  EXPECT_FALSE(studio().sequence_playing);
}

TEST_F(ToolHandler, PauseResumeAndSelections) {
  EXPECT_EQ(call("local_pause"), "no_active_playback");
  EXPECT_EQ(call("local_resume"), "idle");
  store().active_session = "S";
  store().selected_memo = "M";
  EXPECT_EQ(call("local_leave"), "idle");
  EXPECT_EQ(call("local_clear_memo"), "idle");
  EXPECT_FALSE(store().active_session);
  EXPECT_FALSE(store().selected_memo);
}

TEST_F(ToolHandler, BackgroundChoice) {
  add_take(kTakeId);
  EXPECT_EQ(call("local_background", Json{{"take_id", kTakeId}}), "idle");
  EXPECT_EQ(studio().background_take_id, kTakeId);
  store().db.recordings[0]["deleted_at"] = 1;
  EXPECT_EQ(call("local_background", Json{{"take_id", kTakeId}}), "recording_not_found");
  EXPECT_EQ(studio().background_take_id, kTakeId);
  EXPECT_EQ(call("local_background_clear"), "idle");
  EXPECT_FALSE(studio().background_take_id);
}

TEST_F(ToolHandler, PlayTake) {
  add_session("S");
  add_take(kTakeId, 2000, "S");
  add_take(kOtherId, 2000, "S");
  const Json play{{"session_id", "S"}, {"take_id", kTakeId}, {"action", "play"}};
  const Json reply = play_take(play);
  EXPECT_EQ(reply, Json::parse(R"({"action": "play", "local_playback_only": true, "pause_supported": true,
                                   "state": "playing", "take_id": ")" + std::string(kTakeId) + "\"}"));
  EXPECT_EQ(recorder_phase(), Phase::playback_once);

  Json pause = play;
  pause["action"] = "pause";
  EXPECT_EQ(play_take(pause)["state"], "paused");
  EXPECT_TRUE(studio().recorder.snapshot().paused);
  recorder_script_->calls.clear();
  EXPECT_EQ(play_take(play)["state"], "playing");
  EXPECT_EQ(recorder_script_->calls, std::vector<std::string>{"resume_playback"});

  Json other = play;
  other["take_id"] = kOtherId;
  other["action"] = "stop";
  EXPECT_EQ(play_take(other), "take_not_active");
  other["action"] = "rewind";
  EXPECT_EQ(play_take(other), "invalid_action");
  Json stop = play;
  stop["action"] = "stop";
  EXPECT_EQ(play_take(stop)["state"], "stopped");
  EXPECT_EQ(recorder_phase(), Phase::idle);
}

}  // namespace
}  // namespace tonwick
