/*
 * Runs the session tools by name and checks both the JSON they answer and the records left in the
 * store. The tests follow a session through its life: creating it, preparing it for recording,
 * ending and resuming it, editing it, then reading its takes, summary and events. Most start with
 * create(), whose id feeds the later calls, and write takes, categories or comparison state
 * straight into the store where a case needs them. The last argument of answer() and error() picks
 * the caller: false is the assistant, who reaches only shared sessions, while true or no argument
 * reaches private ones too.
 */
#include "test_support/tool_fixture.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

const Json kNewSession{{"title", "Vowels"}, {"script", "a e i o u"}, {"goal", "clear vowels"}};

class SessionTools : public ToolTest {
 protected:
  // A session made by the assistant, so that it is shared; returns its id.
  std::string create(const Json& arguments = kNewSession) {
    return answer("create_session", arguments, false)["session_id"].get<std::string>();
  }

  // start_practice puts a new session in front of the older ones, so index 0 is the latest and
  // older sessions move up by one. at() throws on an index that does not exist, so a test fails
  // there instead of reading past the end.
  const Json& session(std::size_t index = 0) { return store().db.sessions.at(index); }

  // Writes the record directly, past any tool checks, which lets a test store lengths that are
  // text, negative or far too large. A null deleted_at means the take is not in the trash.
  void add_take(const std::string& id, const std::string& session_id, Json duration, Json deleted_at = nullptr) {
    store().db.recordings.push_back(Json{{"id", id},
                                         {"session_id", session_id},
                                         {"duration_ms", std::move(duration)},
                                         {"waveform", Json::array()},
                                         {"reflection", ""},
                                         {"reflection_revision", "r"},
                                         {"deleted_at", std::move(deleted_at)}});
  }
};

TEST_F(SessionTools, CreateSessionBuildsASharedSessionForTheAssistantOnly) {
  const Json created = answer("create_session", kNewSession, false);
  EXPECT_EQ(created["ready"], false);
  // The cursor is the event count as text, not a number; get_practice_events refuses a numeric
  // cursor in the same way.
  EXPECT_EQ(created["event_cursor"], "0");
  const Json& stored = session();
  EXPECT_EQ(created["session_id"], stored["id"]);
  // The stored record carries its own id under both names, so code may read either one.
  EXPECT_EQ(stored["session_id"], stored["id"]);
  EXPECT_EQ(stored["shared"], true);
  EXPECT_EQ(stored["status"], "active");
  EXPECT_EQ(stored["title"], "Vowels");
  EXPECT_TRUE(stored["recording_category"].is_null());
  EXPECT_EQ(stored["recording_tags"], Json::array());
  EXPECT_EQ(stored["notes"], Json::array());
  EXPECT_EQ(stored["events"], Json::array());
  EXPECT_EQ(stored["sequence"], 0);
  // The revision has its own value and must not be taken from the id.
  EXPECT_NE(stored["revision"], stored["id"]);
  // Events are stored with the session but left out of the answer; the event tools hand them out
  // instead.
  EXPECT_FALSE(created["session"].contains("events"));
  // Creating alone does not make a session the active one, which agrees with the false "ready"
  // above.
  EXPECT_FALSE(store().active_session);

  // The same call from the other caller gives a private session. It is stored beside the first and
  // does not become active either.
  EXPECT_EQ(answer("create_session", kNewSession, true)["session"]["shared"], false);
  EXPECT_EQ(store().db.sessions.size(), 2u);
  EXPECT_FALSE(store().active_session);
}

TEST_F(SessionTools, NewSessionNeedsTitleScriptAndGoalInThatOrder) {
  // The first case lacks both title and goal, yet only the title is reported, which fixes the
  // order of the checks. A title of spaces and a goal that is the number 3 count as missing, just
  // like absent ones.
  const std::pair<Json, const char*> cases[] = {
      {Json{{"script", "s"}}, "missing_title"},
      {Json{{"title", "  "}, {"script", "s"}, {"goal", "g"}}, "missing_title"},
      {Json{{"title", "t"}, {"goal", "g"}}, "missing_script"},
      {Json{{"title", "t"}, {"script", "s"}, {"goal", 3}}, "missing_goal"},
  };
  for (const auto& [arguments, expected] : cases) {
    EXPECT_EQ(error("create_session", arguments), expected) << arguments;
    // Without a session_id start_practice makes a new session, so it has to refuse the same
    // arguments with the same texts.
    EXPECT_EQ(error("start_practice", arguments), expected) << arguments;
  }
  // The checks must all come before the session is stored, or a refused call would leave a
  // half-filled record behind.
  EXPECT_TRUE(store().db.sessions.empty());
}

TEST_F(SessionTools, StartPracticeWithoutSessionCreatesAndActivates) {
  const std::string older = create();
  // An open comparison of two takes from the older session, which must survive the creation of a
  // new one. Preparing an existing session closes it instead.
  store().comparison_take_ids = {"a", "b"};
  store().comparison_session_id = older;
  Json arguments = kNewSession;
  // An empty id counts as no id, so start_practice creates a session here. An id of spaces is an
  // error, as the end of this test shows.
  arguments["session_id"] = "";
  const Json started = answer("start_practice", arguments);
  EXPECT_EQ(started["ready"], true);
  EXPECT_EQ(started["event_cursor"], "0");
  // The new session stands before the older one, which has moved to index 1.
  EXPECT_EQ(session()["id"], started["session_id"]);
  EXPECT_EQ(session(1)["id"], older);
  EXPECT_EQ(store().active_session, started["session_id"].get<std::string>());
  EXPECT_EQ(store().comparison_take_ids.size(), 2u);

  arguments["session_id"] = "   ";
  EXPECT_EQ(error("start_practice", arguments), "missing_session_id");
}

TEST_F(SessionTools, PreparingAnExistingSession) {
  const std::string id = create();
  store().comparison_take_ids = {"a", "b"};
  // The comparison belongs to a different session, and preparing this one still closes it.
  // EndAndResume covers a comparison that belongs to the same session.
  store().comparison_session_id = "elsewhere";
  for (const char* tool : {"start_practice", "prepare_recording"}) {
    // Cleared in each round, so that the second tool has to set the active session itself and
    // cannot pass on what the first one left.
    store().active_session.reset();
    const Json prepared = answer(tool, Json{{"session_id", id}});
    EXPECT_EQ(prepared["ready"], true);
    EXPECT_EQ(prepared["session_id"], id);
    // Preparing records no event, so the cursor stays at "0" after both tools.
    EXPECT_EQ(prepared["event_cursor"], "0");
    EXPECT_EQ(store().active_session, id);
    EXPECT_TRUE(store().comparison_take_ids.empty());
    EXPECT_FALSE(store().comparison_session_id);
  }
}

TEST_F(SessionTools, PresetSlotOfPreparation) {
  const std::string id = create();
  store().db.selected_preset = 1;
  // The slot argument has three meanings: absent keeps the current choice, a number selects that
  // slot, and an explicit null clears the choice. The three calls go through them in turn: 1 stays
  // 1, then becomes 2, then nothing.
  answer("prepare_recording", Json{{"session_id", id}});
  EXPECT_EQ(store().db.selected_preset, 1u);
  answer("prepare_recording", Json{{"session_id", id}, {"preset_slot", 2}});
  EXPECT_EQ(store().db.selected_preset, 2u);
  answer("prepare_recording", Json{{"session_id", id}, {"preset_slot", nullptr}});
  EXPECT_FALSE(store().db.selected_preset);

  store().active_session = "other";
  // The slot has to be checked before anything is changed. If the session were activated first,
  // "other" would be lost although the call failed.
  EXPECT_EQ(error("prepare_recording", Json{{"session_id", id}, {"preset_slot", 4}}), "invalid_preset");
  EXPECT_EQ(store().active_session, "other");
}

TEST_F(SessionTools, EndAndResume) {
  const std::string id = create();
  const Json ended{{"session_id", id}, {"session_status", "ended"}};
  EXPECT_EQ(answer("end_session", Json{{"session_id", id}}), ended);
  // Ending twice gives the same answer but adds nothing: the sequence stays at 1 with a single
  // event.
  EXPECT_EQ(answer("end_session", Json{{"session_id", id}}), ended);
  EXPECT_EQ(session()["sequence"], 1);
  EXPECT_EQ(session()["events"].size(), 1u);
  EXPECT_EQ(session()["events"][0]["type"], "session.ended");

  // An ended session cannot be prepared directly; it has to go through resume_session first.
  EXPECT_EQ(error("start_practice", Json{{"session_id", id}}), "session_ended");
  EXPECT_EQ(error("prepare_recording", Json{{"session_id", id}}), "session_ended");
  // The bad slot must be found before the session is revived, so the status stays "ended" and the
  // sequence stays at 1.
  EXPECT_EQ(error("resume_session", Json{{"session_id", id}, {"preset_slot", 0}}), "invalid_preset");
  EXPECT_EQ(session()["status"], "ended");
  EXPECT_EQ(session()["sequence"], 1);

  const Json resumed = answer("resume_session", Json{{"session_id", id}});
  // Ending was event 1 and resuming is event 2, so the cursor is "2".
  EXPECT_EQ(resumed["event_cursor"], "2");
  EXPECT_EQ(resumed["session"]["status"], "active");
  EXPECT_EQ(session()["events"][1]["type"], "session.resumed");
  EXPECT_EQ(store().active_session, id);

  // Resuming an active session adds no event but still prepares it.
  store().active_session.reset();
  store().comparison_take_ids = {"a", "b"};
  store().comparison_session_id = id;
  EXPECT_EQ(answer("resume_session", Json{{"session_id", id}})["event_cursor"], "2");
  EXPECT_EQ(session()["events"].size(), 2u);
  EXPECT_EQ(store().active_session, id);
  EXPECT_TRUE(store().comparison_take_ids.empty());
}

TEST_F(SessionTools, UpdateSession) {
  const std::string id = create();
  // A category must exist in the store's list before a session can use it, so one is added here.
  store().db.categories = {{"Drill", "blue"}};
  const std::string revision = session()["revision"];
  Json updated = answer("update_session", Json{{"session_id", id},
                                               {"title", " New "},
                                               {"recording_category", "Drill"},
                                               {"recording_tags", Json{"a", "b"}}});
  // The title is kept with its outer spaces, exactly as passed. Members that were not passed, such
  // as the script, keep their old values.
  EXPECT_EQ(updated["title"], " New ");
  EXPECT_EQ(updated["script"], "a e i o u");
  EXPECT_EQ(updated["recording_category"], "Drill");
  EXPECT_EQ(updated["recording_tags"], (Json{"a", "b"}));
  EXPECT_NE(updated["revision"], revision);
  EXPECT_FALSE(updated.contains("events"));

  // Null removes the category and an empty list removes the tags; leaving the members out would
  // have kept both.
  updated = answer("update_session",
                   Json{{"session_id", id}, {"recording_category", nullptr}, {"recording_tags", Json::array()}});
  EXPECT_TRUE(updated["recording_category"].is_null());
  EXPECT_EQ(updated["recording_tags"], Json::array());

  EXPECT_EQ(error("update_session", Json{{"session_id", id}, {"recording_category", "Other"}}),
            "category_not_found");
  EXPECT_EQ(error("update_session", Json{{"session_id", id}, {"recording_category", 1}}), "invalid_category");
  // The title alone would be fine, but the blank tag refuses the whole call. All members must be
  // checked before the first is written, and the title check below would catch a partial update.
  EXPECT_EQ(error("update_session", Json{{"session_id", id}, {"title", "x"}, {"recording_tags", Json{" "}}}),
            "invalid_tags");
  EXPECT_EQ(session()["title"], " New ");

  answer("end_session", Json{{"session_id", id}});
  // Ending blocks preparation, not editing: the goal can still be changed afterwards.
  EXPECT_EQ(answer("update_session", Json{{"session_id", id}, {"goal", "g"}})["goal"], "g");
}

TEST_F(SessionTools, VisibilityForTheAssistant) {
  const std::string shared_id = create();
  const std::string private_id = answer("create_session", kNewSession, true)["session_id"];
  const Json listed = answer("list_sessions", Json::object(), false)["sessions"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], shared_id);
  EXPECT_FALSE(listed[0].contains("events"));
  // The same call from the other caller lists the private session as well, giving two.
  EXPECT_EQ(answer("list_sessions", Json::object(), true)["sessions"].size(), 2u);

  // Each tool that takes an existing session's id must apply the same access rule, so a new one
  // belongs in this list too.
  for (const char* tool : {"get_session", "prepare_recording", "update_session", "end_session", "list_takes",
                           "get_summary", "resume_session", "start_practice"}) {
    // The three errors fall at different steps: a private session is found but refused, an id with
    // extra spaces is compared as passed and matches nothing, and an id of spaces alone counts as
    // missing.
    EXPECT_EQ(error(tool, Json{{"session_id", private_id}}, false), "session_not_shared") << tool;
    EXPECT_EQ(error(tool, Json{{"session_id", " " + shared_id + " "}}), "session_not_found") << tool;
    EXPECT_EQ(error(tool, Json{{"session_id", "   "}}), "missing_session_id") << tool;
  }
  EXPECT_EQ(answer("get_session", Json{{"session_id", private_id}})["id"], private_id);
}

TEST_F(SessionTools, TakesAndSummary) {
  const std::string id = create();
  const std::string other = create();
  add_take("t1", id, 1500);
  add_take("t2", other, 700);
  add_take("t3", id, 2.5);
  add_take("t4", id, 900, 12345);  // in the trash
  add_take("t5", id, 250);

  const Json page = answer("list_takes", Json{{"session_id", id}});
  // Of the five takes, t2 belongs to the other session and t4 is in the trash, which leaves t1, t3
  // and t5 in the order they were added.
  ASSERT_EQ(page["takes"].size(), 3u);
  EXPECT_EQ(page["takes"][0]["id"], "t1");
  EXPECT_EQ(page["takes"][2]["id"], "t5");
  EXPECT_FALSE(page["takes"][0].contains("waveform"));
  EXPECT_EQ(page["total"], 3);
  EXPECT_EQ(page["has_more"], false);
  // Offset 2 skips t1 and t3, so the page begins with t5.
  EXPECT_EQ(answer("list_takes", Json{{"session_id", id}, {"offset", 2}})["takes"][0]["id"], "t5");

  // The summary covers the whole session and ignores the offset. It counts three takes but adds
  // only 1500 + 250 = 1750, because the 2.5 of t3 is not a whole number.
  EXPECT_EQ(answer("get_summary", Json{{"session_id", id}, {"offset", 2}}),
            (Json{{"session_id", id},
                  {"take_count", 3},
                  {"duration_ms", 1750},
                  {"total_duration_ms", 1750},
                  {"audio_evaluated", false}}));
  const std::string empty = create();
  const Json summary = answer("get_summary", Json{{"session_id", empty}});
  EXPECT_EQ(summary["take_count"], 0);
  EXPECT_EQ(summary["duration_ms"], 0);
}

// A length counts when the page can compute with it too: a whole number of
// milliseconds up to 2^53 - 1; any other number is no known length.
TEST_F(SessionTools, SummaryCountsOnlyLengthsThatCanBeComputedWith) {
  const std::string id = create();
  // The second and third rows sit on either side of the limit: 2^53 - 1 counts and 2^53 does not.
  // The next two are 2^63 and 2^64 - 1, which a signed 64-bit integer cannot hold, so a careless
  // conversion could turn them into negative numbers.
  const std::pair<Json, bool> lengths[] = {
      {2000, true},
      {9007199254740991u, true},
      {9007199254740992u, false},
      {9223372036854775808u, false},
      {18446744073709551615u, false},
      {1e300, false},
      {-5, false},
      {"2000", false},
  };
  // The sum is 2000 + 9007199254740991 = 9007199254742991. It may pass the limit that holds for a
  // single length.
  std::uint64_t expected = 0;
  for (std::size_t i = 0; i < std::size(lengths); ++i) {
    add_take("t" + std::to_string(i), id, lengths[i].first);
    if (lengths[i].second) expected += lengths[i].first.get<std::uint64_t>();
  }
  const Json summary = answer("get_summary", Json{{"session_id", id}});
  // A take with an unusable length still counts as a take, so all eight are reported.
  EXPECT_EQ(summary["take_count"], std::size(lengths));
  EXPECT_EQ(summary["duration_ms"], expected);
}

TEST_F(SessionTools, PracticeEventsAreReadThroughBothNames) {
  const std::string id = create();
  // Ending the session is a simple way to get exactly one event to read.
  answer("end_session", Json{{"session_id", id}});
  for (const char* tool : {"get_practice_events", "wait_for_practice_event"}) {
    // The cursor names the last event already seen, so "0" asks for everything and the answer
    // moves it on to "1".
    const Json events = answer(tool, Json{{"session_id", id}, {"after_cursor", "0"}}, false);
    ASSERT_EQ(events["events"].size(), 1u) << tool;
    EXPECT_EQ(events["cursor"], "1");
    // The number 1 is refused although the text "1" is a valid cursor.
    EXPECT_EQ(error(tool, Json{{"session_id", id}, {"after_cursor", 1}}), "invalid_cursor");
  }
}

}  // namespace
}  // namespace tonwick
