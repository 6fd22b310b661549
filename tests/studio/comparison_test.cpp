/*
 * Drives the take comparison through its tool calls and checks both the reply and the state it
 * leaves behind. The members live in the store (comparison_take_ids and comparison_session_id),
 * while the playback lives in the studio as a queue, an index into it, an active id and a sequence
 * flag. A call starts, steps or stops playback. A sequence also moves on by itself, but only when
 * studio_tick runs after the playing clip has ended, so the tests advance the clock by hand and
 * then tick. The recorder's snapshot tells which clip is really playing.
 */
#include "studio/comparison.h"
#include "studio/studio_tick.h"
#include "studio/tool_handler.h"

#include "test_support/studio_fixture.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

// kA, kB and kC are the usual members. kOutside is a stored take that open_abc leaves out,
// kDeleted is stored but marked deleted, and kUnknown is not added to the library.
constexpr const char* kA = "aaaaaaaa-0000-4000-8000-000000000001";
constexpr const char* kB = "bbbbbbbb-0000-4000-8000-000000000002";
constexpr const char* kC = "cccccccc-0000-4000-8000-000000000003";
constexpr const char* kOutside = "dddddddd-0000-4000-8000-000000000004";
constexpr const char* kDeleted = "eeeeeeee-0000-4000-8000-000000000005";
constexpr const char* kUnknown = "ffffffff-0000-4000-8000-000000000006";

class Comparison : public StudioTest {
 protected:
  void SetUp() override {
    StudioTest::SetUp();
    recorder_script_->finished = std::nullopt;  // playbacks end by the clock
    // kDeleted has to stay last in this list, because the next statement marks whichever record
    // was added last as deleted.
    for (const char* id : {kA, kB, kC, kOutside, kDeleted}) add_take(id);
    store().db.recordings.back()["deleted_at"] = 1700000000000;
  }

  // The reply's error text, or "ok".
  std::string call(std::string_view name, const Json& arguments = Json::object()) {
    // Success and failure are folded into one string, so a single comparison covers both. The
    // content of a successful reply is dropped; tests look at the store and the studio instead.
    const auto reply = handle_tool(studio(), name, arguments, true);
    return reply ? "ok" : reply.error();
  }

  // The ASSERT macros need a function that returns void, which is why this helper and the two tick
  // helpers answer nothing.
  void open_abc() { ASSERT_EQ(call("local_compare", Json{{"take_ids", {kA, kB, kC}}}), "ok"); }

  std::string control(std::string_view action) { return call("local_compare_control", Json{{"action", action}}); }

  // Lets the clip's length pass, so that a single playback ends, and ticks once.
  void end_playback_and_tick() {
    // The clip is checked before its length is read. The clock must move before the tick, as a
    // tick at the old time finds the clip still playing and changes nothing.
    ASSERT_TRUE(studio().recorder.clip());
    clock_.advance(std::chrono::milliseconds(studio().recorder.clip()->duration_ms));
    tick();
  }

  // A sequence entry that cannot play does not make the tick itself fail; that error goes to
  // background_error, so this check passes there too.
  void tick() {
    const auto ticked = studio_tick(studio());
    ASSERT_TRUE(ticked) << ticked.error();
  }

  // Phase and clip come from one snapshot, so they describe the same moment. The paused flag is
  // not looked at.
  std::string playing_clip() {
    const LiveSnapshot recorder = studio().recorder.snapshot();
    if (recorder.phase != Phase::playback_once && recorder.phase != Phase::loop_playback) return "nothing";
    return recorder.clip->id;
  }

  using Ids = std::vector<std::string>;
};

TEST_F(Comparison, TakeIdsAreChecked) {
  struct Case {
    Json arguments;
    const char* error;
  };
  // An absent list and a bare string give the same error. A deleted take is answered just like an
  // id that was never stored.
  const Case cases[] = {
      {Json::object(), "missing_take_ids"},
      {Json{{"take_ids", kA}}, "missing_take_ids"},
      {Json{{"take_ids", {kA}}}, "need_two_takes"},
      {Json{{"take_ids", {kA, kA}}}, "duplicate_take_id"},
      {Json{{"take_ids", {kA, 7}}}, "invalid_take_id"},
      {Json{{"take_ids", {kA, kUnknown}}}, "recording_not_found"},
      {Json{{"take_ids", {kA, kDeleted}}}, "recording_not_found"},
  };
  for (const char* name : {"local_compare", "local_compare_update"}) {
    for (const Case& c : cases) EXPECT_EQ(call(name, c.arguments), c.error) << name << c.arguments.dump();
  }
  EXPECT_TRUE(store().comparison_take_ids.empty());
  // With 1 as the last argument a single id is accepted, but an empty list still gets
  // need_two_takes, the same text the tools give for one id.
  EXPECT_EQ(parse_take_ids(studio(), Json{{"take_ids", Json::array()}}, 1).error(), "need_two_takes");
  EXPECT_EQ(parse_take_ids(studio(), Json{{"take_ids", {kB}}}, 1).value(), Ids{kB});
}

TEST_F(Comparison, OpenUpdateAndCloseReplaceTheMembers) {
  // Planted so that the test can see opening clear it; a reorder, by contrast, keeps the session
  // id.
  store().comparison_session_id = "S";
  open_abc();
  EXPECT_EQ(store().comparison_take_ids, (Ids{kA, kB, kC}));
  EXPECT_FALSE(store().comparison_session_id);
  ASSERT_EQ(call("local_compare_play"), "ok");
  // The new list replaces the old one instead of adding to it. kA was playing and is no longer a
  // member, so its playback has to end with the update.
  ASSERT_EQ(call("local_compare_update", Json{{"take_ids", {kC, kOutside}}}), "ok");
  EXPECT_EQ(store().comparison_take_ids, (Ids{kC, kOutside}));
  EXPECT_FALSE(studio().sequence_playing);
  EXPECT_EQ(playing_clip(), "nothing");  // the playing member was stopped
  ASSERT_EQ(call("local_compare_close"), "ok");
  EXPECT_TRUE(store().comparison_take_ids.empty());
}

TEST_F(Comparison, PlayChoosesItsTakes) {
  struct Case {
    Json arguments;
    const char* error;
  };
  // No comparison is open yet, so even a call without arguments, which later plays the whole list,
  // is refused.
  const Case without_comparison[] = {{Json::object(), "comparison_changed"}};
  for (const Case& c : without_comparison) EXPECT_EQ(call("local_compare_play", c.arguments), c.error);
  open_abc();
  // Leaving take_ids out means the whole list, but an explicit null is an error. One id is enough
  // here: {kOutside} passes the count and fails only because it is not a member.
  const Case refused[] = {
      {Json{{"take_ids", Json::array()}}, "need_two_takes"},
      {Json{{"take_ids", nullptr}}, "missing_take_ids"},
      {Json{{"take_ids", {kOutside}}}, "comparison_changed"},
      {Json{{"take_id", kOutside}}, "comparison_changed"},
  };
  for (const Case& c : refused) EXPECT_EQ(call("local_compare_play", c.arguments), c.error) << c.arguments.dump();

  // A single take makes a queue of one and leaves the sequence flag off, so nothing follows when
  // it ends.
  ASSERT_EQ(call("local_compare_play", Json{{"take_id", kB}}), "ok");
  EXPECT_EQ(playing_clip(), kB);
  EXPECT_EQ(studio().recorder.snapshot().phase, Phase::playback_once);
  EXPECT_FALSE(studio().sequence_playing);
  EXPECT_EQ(studio().comparison_queue, Ids{kB});
  EXPECT_EQ(studio().comparison_active_id, kB);

  // Starting again replaces the kB playback without a stop in between. The queue keeps the order
  // asked for, kC then kA, not the order of the comparison.
  ASSERT_EQ(call("local_compare_play", Json{{"take_ids", {kC, kA}}}), "ok");
  EXPECT_EQ(playing_clip(), kC);
  EXPECT_TRUE(studio().sequence_playing);
  EXPECT_EQ(studio().comparison_queue, (Ids{kC, kA}));
}

TEST_F(Comparison, TheTickPlaysTheSequenceInOrder) {
  open_abc();
  ASSERT_EQ(call("local_compare_play"), "ok");
  ASSERT_TRUE(studio_tick(studio()));
  EXPECT_EQ(playing_clip(), kA);  // still playing: nothing moves
  Ids played = {playing_clip()};
  // Two endings lead from kA over kB to kC, one entry for each tick.
  for (int i = 0; i < 2; ++i) {
    end_playback_and_tick();
    played.push_back(playing_clip());
  }
  EXPECT_EQ(played, (Ids{kA, kB, kC}));
  end_playback_and_tick();
  EXPECT_FALSE(studio().sequence_playing);
  // After the last entry the index stands one past the end, 3 for a queue of three, while the
  // active id stays on the take played last.
  EXPECT_EQ(studio().comparison_queue_index, 3u);
  EXPECT_EQ(studio().comparison_active_id, kC);
  EXPECT_EQ(playing_clip(), "nothing");
}

TEST_F(Comparison, ASequenceEntryThatCannotPlayEndsTheSequence) {
  open_abc();
  ASSERT_EQ(call("local_compare_play"), "ok");
  // Removed only after the sequence has started, so the error arises inside the tick, where no
  // caller waits for a reply.
  std::filesystem::remove(root() / "audio" / (std::string(kB) + ".wav"));
  end_playback_and_tick();
  EXPECT_FALSE(studio().sequence_playing);
  // Unlike a sequence that runs to its end and keeps its last active id, a failed one clears the
  // queue and the active id.
  EXPECT_TRUE(studio().comparison_queue.empty());
  EXPECT_FALSE(studio().comparison_active_id);
  EXPECT_TRUE(studio().background_error.value().starts_with("audio_file_missing: "));
}

TEST_F(Comparison, NextAndPreviousWalkTheList) {
  open_abc();
  EXPECT_EQ(control("next"), "comparison_not_playing");
  // The queue holds only kA here, yet next goes on to kB and kC: for a single playback the steps
  // follow the comparison's list.
  ASSERT_EQ(call("local_compare_play", Json{{"take_id", kA}}), "ok");
  // A step past either end is refused before the current playback is touched.
  EXPECT_EQ(control("previous"), "comparison_boundary");
  EXPECT_EQ(playing_clip(), kA);  // undisturbed
  ASSERT_EQ(control("next"), "ok");
  ASSERT_EQ(control("next"), "ok");
  EXPECT_EQ(playing_clip(), kC);
  EXPECT_EQ(control("next"), "comparison_boundary");
  EXPECT_EQ(playing_clip(), kC);
  ASSERT_EQ(control("previous"), "ok");
  EXPECT_EQ(studio().comparison_active_id, kB);
  EXPECT_FALSE(studio().sequence_playing);
}

TEST_F(Comparison, NextDuringASequenceMovesItOn) {
  open_abc();
  // In a sequence the steps follow the queue instead. kC is last in the comparison's list but
  // first in this queue, so next leads to kB at index 1.
  ASSERT_EQ(call("local_compare_play", Json{{"take_ids", {kC, kB, kA}}}), "ok");
  ASSERT_EQ(control("next"), "ok");
  EXPECT_EQ(playing_clip(), kB);
  EXPECT_EQ(studio().comparison_queue_index, 1u);
  // The sequence is still on after a manual step, so the tick carries on to kA. That is the
  // queue's last entry, hence the boundary, although kA comes first in the comparison's list.
  end_playback_and_tick();
  EXPECT_EQ(playing_clip(), kA);
  EXPECT_EQ(control("next"), "comparison_boundary");
}

TEST_F(Comparison, AStepThatCannotPlayStopsTheComparison) {
  open_abc();
  ASSERT_EQ(call("local_compare_play", Json{{"take_id", kA}}), "ok");
  std::filesystem::remove(root() / "audio" / (std::string(kB) + ".wav"));
  // Here the caller gets the error in the reply. Playback is given up, but the members stay, so
  // another take can be chosen.
  EXPECT_TRUE(control("next").starts_with("audio_file_missing: "));
  EXPECT_FALSE(studio().comparison_active_id);
  EXPECT_EQ(store().comparison_take_ids.size(), 3u);  // still open
}

TEST_F(Comparison, PauseResumeAndStop) {
  open_abc();
  EXPECT_EQ(control("pause"), "comparison_not_playing");
  ASSERT_EQ(call("local_compare_play", Json{{"take_id", kA}}), "ok");
  ASSERT_EQ(control("pause"), "ok");
  EXPECT_TRUE(studio().recorder.snapshot().paused);
  ASSERT_EQ(control("resume"), "ok");
  EXPECT_FALSE(studio().recorder.snapshot().paused);
  ASSERT_EQ(control("stop"), "ok");
  EXPECT_EQ(playing_clip(), "nothing");
  EXPECT_FALSE(studio().comparison_active_id);

  ASSERT_EQ(call("local_compare_play", Json{{"take_id", kA}}), "ok");
  ASSERT_EQ(call("local_play", Json{{"take_id", kOutside}}), "ok");
  // local_play has put kOutside on the recorder. Setting the active id by hand shows that the id
  // alone is not enough: the recorder must be playing that member for pause to work.
  studio().comparison_active_id = kA;
  EXPECT_EQ(control("pause"), "comparison_not_playing");
  EXPECT_EQ(control("rewind"), "invalid_comparison_action");
  EXPECT_EQ(call("local_compare_control"), "invalid_comparison_action");
}

TEST_F(Comparison, ReorderKeepsTheMembers) {
  open_abc();
  store().comparison_session_id = "S";
  // The three refusals are a member too few, one too many, and the right number with a stranger in
  // place of kC. Checking the count alone would let the last one through.
  EXPECT_EQ(call("local_compare_reorder", Json{{"take_ids", {kA, kB}}}), "comparison_changed");
  EXPECT_EQ(call("local_compare_reorder", Json{{"take_ids", {kA, kB, kC, kOutside}}}), "comparison_changed");
  EXPECT_EQ(call("local_compare_reorder", Json{{"take_ids", {kA, kB, kOutside}}}), "comparison_changed");
  ASSERT_EQ(call("local_compare_reorder", Json{{"take_ids", {kC, kA, kB}}}), "ok");
  EXPECT_EQ(store().comparison_take_ids, (Ids{kC, kA, kB}));
  EXPECT_EQ(store().comparison_session_id, "S");
}

TEST_F(Comparison, OnlyTheCloseWhileRecording) {
  open_abc();
  // Which action starts a take depends on the recorder's mode, so the test asks for the mode
  // instead of relying on the fixture's default.
  ASSERT_TRUE(apply_record_action(studio(), studio().recorder.snapshot().mode == RecordMode::hold_loop ? "press"
                                                                                                       : "toggle"));
  for (const char* name : {"local_compare", "local_compare_update", "local_compare_play", "local_compare_reorder",
                           "local_compare_control"}) {
    // The calls carry no arguments, yet the answer is not missing_take_ids: a running recording is
    // checked before the arguments are.
    EXPECT_EQ(call(name), "recording_in_progress") << name;
  }
  // The comparison's dialog can be closed; the take goes on being recorded.
  ASSERT_EQ(call("local_compare_close"), "ok");
  EXPECT_TRUE(store().comparison_take_ids.empty());
  EXPECT_EQ(studio().recorder.snapshot().phase, Phase::recording);
}

TEST_F(Comparison, NoCloseDuringAShadowingRun) {
  open_abc();
  // A default run with no recording behind it is enough to block the close, which a plain
  // recording does not. The members must survive the refusal.
  studio().reference_run = ReferenceRun{};
  EXPECT_EQ(call("local_compare_close"), "recording_in_progress");
  EXPECT_EQ(store().comparison_take_ids, (Ids{kA, kB, kC}));
}

}  // namespace
}  // namespace tonwick
