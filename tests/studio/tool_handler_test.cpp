/*
 * Checks how a tool call is routed into the studio: which calls are refused because of their
 * origin or a running recording, what an accepted call does to playback, selections, comparison
 * and the stored background error, and what form its answer takes. Most tests go through
 * handle_tool by way of call(), whose last argument separates the studio's own window from an
 * assistant. State is mostly written straight into studio() and store(), so a test can start from
 * a given permission, session or flag without the calls that lead there. The follow-up tests add a
 * looping take and check which tools end it.
 */
#include "studio/playback_actions.h"
#include "studio/snapshots.h"
#include "studio/tool_handler.h"

#include "test_support/studio_fixture.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {


class ToolHandler : public StudioTest {
 protected:
  // Reduces a reply to one string: the error text, the phase if the answer holds a snapshot, or
  // else the whole JSON. A result of "idle" therefore means that the call succeeded and answered
  // with the view.
  std::string call(std::string_view name, const Json& arguments = Json::object(), bool local = true) {
    const auto reply = handle_tool(studio(), name, arguments, local);
    if (!reply) return reply.error();
    if (reply->contains("snapshot")) return std::string((*reply)["snapshot"]["phase"]);
    return reply->dump();
  }

  // "play_take" behind the argument check, which the tool catalogue performs.
  Json play_take(const Json& arguments) {
    // The answer has two layers: an empty optional means the name is no playback action, and the
    // inner result holds either the reply or an error. An error comes back as a JSON string, which
    // is why tests can compare it with a plain code such as "take_not_active".
    const auto reply = answer_playback_action(studio(), "play_take", arguments, true);
    EXPECT_TRUE(reply.has_value());
    if (!*reply) return reply->error();
    return **reply;
  }
};

TEST_F(ToolHandler, OriginChecks) {
  // With the permission off, an assistant is refused before the name matters. Once it is on,
  // local_view is still reported to it as unknown, just like rename_category.
  EXPECT_EQ(call("local_view", Json::object(), false), "mcp_disabled");
  store().db.permissions.enabled = true;
  EXPECT_EQ(call("local_view", Json::object(), false), "unknown_tool");
  EXPECT_EQ(call("local_view"), "idle");
  EXPECT_EQ(call("local_nothing"), "unknown_tool: local_nothing");
  EXPECT_EQ(call("rename_category", Json::object(), false), "unknown_tool");
}

TEST_F(ToolHandler, AnAnswerThatIsTheViewIsMadeOnlyByHandleTool) {
  // answer_operation returns only a marker here. handle_tool must replace it with the real view,
  // so a marker that reached a caller would be an answer without a snapshot.
  const auto marked = answer_operation(studio(), "local_leave", Json::object(), true);
  ASSERT_TRUE(marked) << marked.error();
  EXPECT_TRUE(is_studio_view_answer(*marked));
  const auto view = handle_tool(studio(), "local_view", Json::object(), true);
  ASSERT_TRUE(view) << view.error();
  EXPECT_FALSE(is_studio_view_answer(*view));
  EXPECT_EQ((*view)["snapshot"]["phase"], "idle");
  EXPECT_EQ((*view)["settings_generation"], studio().settings_generation);
}

TEST_F(ToolHandler, BusyRuleWhileRecording) {
  ASSERT_TRUE(apply_record_action(studio(), "press"));
  // Serves as a probe: a call stopped by the busy rule leaves this text alone, while one that
  // passes the rule clears it.
  studio().background_error = "kept";
  EXPECT_EQ(call("local_play", Json{{"take_id", kTakeId}}), "recording_in_progress");
  EXPECT_EQ(studio().background_error, "kept");
  // An allowed name passes the rule and clears the error even when it then fails.
  EXPECT_EQ(call("local_share"), "missing_session_id");
  EXPECT_FALSE(studio().background_error);
}

TEST_F(ToolHandler, AnAssistantsCallsLeaveTheBackgroundErrorForTheWindow) {
  store().db.permissions.enabled = true;
  studio().background_error = "audio_input_interrupted: gone";
  const std::pair<const char*, Json> calls[] = {
      {"get_status", Json::object()},
      {"list_sessions", Json::object()},
      {"create_memo", Json{{"title", "Warm-up"}, {"body", "la la la"}}},
  };
  for (const auto& [name, arguments] : calls) {
    // A successful reply is dumped as a JSON object and so contains a brace, which error codes
    // such as "mcp_disabled" do not. This shows that the calls really ran, and that the error was
    // not kept merely because they were refused.
    EXPECT_NE(call(name, arguments, false).find('{'), std::string::npos) << name << " is answered";
    EXPECT_EQ(studio().background_error, "audio_input_interrupted: gone") << name;
  }
  // The same studio and error, now with a call from the window: this one takes the error away.
  EXPECT_EQ(call("local_view"), "idle");
  EXPECT_FALSE(studio().background_error);
}

TEST_F(ToolHandler, BusyRuleDuringShadowing) {
  // The recorder is never started here. A reference run alone is enough to get the answer that
  // local_play gets during a recording.
  studio().reference_run = ReferenceRun{};
  EXPECT_EQ(call("local_view"), "recording_in_progress");
}

TEST_F(ToolHandler, LocalPlayLoopsOnlyForTrue) {
  add_take(kTakeId);
  EXPECT_EQ(call("local_play", Json{{"take_id", kTakeId}, {"loop", true}}), "loop_playback");
  // The string "yes" is not converted to a boolean, so the take plays once, even though a loop was
  // running just before.
  EXPECT_EQ(call("local_play", Json{{"take_id", kTakeId}, {"loop", "yes"}}), "playback_once");
  EXPECT_EQ(call("local_play", Json::object()), "missing_take_id");
  // No take with kOtherId was added, so the call fails, yet the running sequence is still ended.
  studio().sequence_playing = true;
  EXPECT_EQ(call("local_play", Json{{"take_id", kOtherId}}), "recording_not_found");
  EXPECT_FALSE(studio().sequence_playing);
}

TEST_F(ToolHandler, PauseResumeAndSelections) {
  // Pausing with nothing to pause is an error, but resuming with nothing paused simply answers
  // with the idle view.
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
  // The deleted take stays in the list and is only marked, so the refusal must come from the mark.
  // The earlier choice survives the refused one.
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
  // Compares the whole object, so an added or dropped member fails the test too.
  EXPECT_EQ(reply, Json::parse(R"({"action": "play", "local_playback_only": true, "pause_supported": true,
                                   "state": "playing", "take_id": ")" + std::string(kTakeId) + "\"}"));
  EXPECT_EQ(recorder_phase(), Phase::playback_once);

  Json pause = play;
  pause["action"] = "pause";
  EXPECT_EQ(play_take(pause)["state"], "paused");
  EXPECT_TRUE(studio().recorder.snapshot().paused);
  // Forgets the calls made so far, so that the list shows only what the second "play" does: it
  // resumes the paused take and does not start it afresh.
  recorder_script_->calls.clear();
  EXPECT_EQ(play_take(play)["state"], "playing");
  EXPECT_EQ(recorder_script_->calls, std::vector<std::string>{"resume_playback"});

  // This take is in the same session but is not the one playing, so it cannot be used to stop the
  // other.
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

// The id of a new practice session made through the store.
class ToolHandlerFollowUps : public ToolHandler {
 protected:
  // Returns an empty id on failure instead of reading a reply that is not there; the failed
  // expectation is already recorded.
  std::string new_session() {
    const auto started = handle_tool(studio(), "start_practice", Json{{"title", "Practice"}, {"script", "Read this."}, {"goal", "Calm"}}, true);
    EXPECT_TRUE(started) << started.error();
    return started ? std::string((*started)["session_id"]) : std::string();
  }

  std::string new_memo() {
    const auto created = handle_tool(studio(), "create_memo", Json{{"title", "Memo"}, {"body", "text"}}, true);
    EXPECT_TRUE(created) << created.error();
    return created ? std::string((*created)["id"]) : std::string();
  }

  // A take of the active session, looping on the recorder in hold-and-loop mode.
  void loop_a_take(const std::string& take_id, const std::string& session_id) {
    add_take(take_id, 2000, session_id);
    // Sets a mode other than continuous, so that a tool's switch to continuous can be seen. A
    // failed ASSERT returns only from this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE.
    ASSERT_TRUE(studio().recorder.set_mode(RecordMode::hold_loop));
    ASSERT_EQ(call("local_play", Json{{"take_id", take_id}, {"loop", true}}), "loop_playback");
    // Must come after local_play, which clears this flag.
    studio().sequence_playing = true;
  }
};

TEST_F(ToolHandlerFollowUps, SessionAndMemoToolsEndTheLoopInContinuousMode) {
  const std::string session_id = new_session();
  const std::string memo_id = new_memo();
  const std::pair<std::string, Json> tools[] = {
      {"select_memo", Json{{"memo_id", memo_id}}},
      {"start_practice", Json{{"title", "Another"}, {"script", "Read that."}, {"goal", "Calm"}}},
      {"resume_session", Json{{"session_id", session_id}}},
      {"prepare_recording", Json{{"session_id", session_id}}},
  };
  for (const auto& [tool, arguments] : tools) {
    SCOPED_TRACE(tool);
    ASSERT_NO_FATAL_FAILURE(loop_a_take(kTakeId, session_id));
    const auto reply = handle_tool(studio(), tool, arguments, true);
    ASSERT_TRUE(reply) << reply.error();
    const LiveSnapshot recorder = studio().recorder.snapshot();
    EXPECT_EQ(recorder.phase, Phase::idle);
    EXPECT_EQ(recorder.mode, RecordMode::continuous);
    EXPECT_FALSE(studio().sequence_playing);
    // The next round adds a take with the same id, so this one has to go first.
    store().db.recordings.clear();
  }
}

TEST_F(ToolHandlerFollowUps, AFailedToolLeavesTheLoopPlaying) {
  const std::string session_id = new_session();
  ASSERT_NO_FATAL_FAILURE(loop_a_take(kTakeId, session_id));
  // The tool fails before it touches playback: both the loop and the sequence flag stay as they
  // were.
  EXPECT_EQ(call("resume_session", Json{{"session_id", "no such session"}}), "session_not_found");
  EXPECT_EQ(recorder_phase(), Phase::loop_playback);
  EXPECT_TRUE(studio().sequence_playing);
}

TEST_F(ToolHandlerFollowUps, CompareTakesClearsTheStudioComparison) {
  const std::string session_id = new_session();
  ASSERT_NO_FATAL_FAILURE(loop_a_take(kTakeId, session_id));
  add_take(kOtherId, 2000, session_id);
  // Fills the studio's own comparison state, which is separate from the list in the store. The
  // tool has to clear the first and set the second.
  studio().comparison_active_id = kTakeId;
  studio().comparison_queue = {kTakeId, kOtherId};
  const auto reply =
      handle_tool(studio(), "compare_takes", Json{{"session_id", session_id}, {"take_ids", {kTakeId, kOtherId}}}, true);
  ASSERT_TRUE(reply) << reply.error();
  EXPECT_EQ(store().comparison_take_ids, (std::vector<std::string>{kTakeId, kOtherId}));
  EXPECT_FALSE(studio().comparison_active_id);
  EXPECT_TRUE(studio().comparison_queue.empty());
  EXPECT_FALSE(studio().sequence_playing);
  EXPECT_EQ(recorder_phase(), Phase::idle);  // the compared take that played was stopped
}

TEST_F(ToolHandlerFollowUps, CloseComparisonClearsOnlyWhenTheListIsEmpty) {
  const std::string first = new_session();
  const std::string second = new_session();
  add_take(kTakeId, 2000, first);
  add_take(kOtherId, 2000, first);
  ASSERT_TRUE(handle_tool(studio(), "compare_takes", Json{{"session_id", first}, {"take_ids", {kTakeId, kOtherId}}},
                          true));
  // Stands in for a comparison being played; no audio is started, only the fields that closing
  // should reset.
  studio().comparison_queue = {kTakeId, kOtherId};
  studio().sequence_playing = true;

  // Another session's close leaves the open comparison, in the store and in the studio.
  ASSERT_TRUE(handle_tool(studio(), "close_comparison", Json{{"session_id", second}}, true));
  EXPECT_EQ(store().comparison_take_ids.size(), 2U);
  EXPECT_EQ(studio().comparison_queue.size(), 2U);
  EXPECT_TRUE(studio().sequence_playing);

  ASSERT_TRUE(handle_tool(studio(), "close_comparison", Json{{"session_id", first}}, true));
  EXPECT_TRUE(store().comparison_take_ids.empty());
  EXPECT_TRUE(studio().comparison_queue.empty());
  EXPECT_FALSE(studio().sequence_playing);
}

TEST_F(ToolHandler, PlayTakeFromTheAssistant) {
  store().db.permissions.enabled = true;
  add_session("S");
  add_session("Private");
  // Index 1 is "Private", the second session added.
  store().db.sessions[1]["shared"] = false;
  add_take(kTakeId, 2000, "S");
  add_take(kOtherId, 2000, "Private");
  const auto play = [&](const std::string& session_id, const std::string& take_id) {
    return call("play_take", Json{{"session_id", session_id}, {"take_id", take_id}, {"action", "play"}}, false);
  };
  // Each call gets past one more check: first the session must be shared, then the take must be
  // accessible, and with the library permission granted the take must still belong to the named
  // session.
  EXPECT_EQ(play("Private", kOtherId), "session_not_shared");
  EXPECT_EQ(play("S", kOtherId), "recording_access_denied");  // a take of a session that is not shared
  store().db.permissions.library = true;
  EXPECT_EQ(play("S", kOtherId), "take_not_in_session");
  EXPECT_EQ(recorder_phase(), Phase::idle);
  EXPECT_EQ(Json::parse(play("S", kTakeId))["state"], "playing");
  EXPECT_EQ(recorder_phase(), Phase::playback_once);
  // The action is missing, which the argument check reports. Only the 18 characters of the prefix
  // are compared, because the detail after the colon may vary.
  EXPECT_EQ(call("play_take", Json{{"session_id", "S"}, {"take_id", kTakeId}}, false).substr(0, 18),
            "invalid_arguments:");
}

}  // namespace
}  // namespace tonwick
