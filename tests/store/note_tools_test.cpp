/*
 * Runs the tools for session notes, take feedback and take reflections against a small library
 * built in SetUp, and compares their answers with the records in store().db. Notes live in a list
 * inside their session and may point at a take, while a reflection is text on the take itself.
 * Edits of either need the current revision, which a successful edit renews, so the tests try the
 * refusals first or fetch the revision again before the next call.
 */
#include "test_support/tool_fixture.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

class NoteTools : public ToolTest {
 protected:
  void SetUp() override {
    ToolTest::SetUp();
    auto& db = store().db;
    // Only s1 carries a revision, so a test can see that saving a note leaves it alone.
    db.sessions = {Json{{"id", "s1"}, {"shared", true}, {"notes", Json::array()}, {"revision", "sr"}},
                   Json{{"id", "s2"}, {"shared", true}, {"notes", Json::array()}},
                   Json{{"id", "hidden"}, {"shared", false}, {"notes", Json::array()}}};
    add_take("t1", "s1");
    add_take("t2", "s1");
    add_take("t3", "s2");
    add_take("binned", "s1");
    // back() is the take just added, so this must directly follow the call for binned. The takes
    // sit at 0 to 3 in the order added, which take(index) relies on.
    db.recordings.back()["deleted_at"] = 4;
  }

  // Reflection and metadata have separate revisions, so a test can tell which of them a tool
  // renewed.
  void add_take(const std::string& id, const std::string& session) {
    store().db.recordings.push_back(Json{{"id", id},
                                         {"session_id", session},
                                         {"reflection", ""},
                                         {"reflection_revision", "rr-" + id},
                                         {"metadata_revision", "mr"},
                                         {"deleted_at", nullptr}});
  }

  // The session is fixed to s1, so take_id has to name a take of s1 for the call to succeed.
  Json suggest(const std::string& take_id, const std::string& text) {
    return answer("save_note", Json{{"session_id", "s1"}, {"take_id", take_id}, {"kind", "suggestion"}, {"text", text}},
                  false);
  }

  Json& take(std::size_t index) { return store().db.recordings.at(index); }
  const Json& notes() { return store().db.sessions[0]["notes"]; }

  // Reads the take's current reflection_revision on each call, so calls can follow one another
  // without a conflict. A null mode leaves the member out.
  Json reflect(const std::string& text, Json mode = nullptr) {
    Json arguments{{"session_id", "s1"},
                   {"take_id", "t1"},
                   {"expected_revision", take(0)["reflection_revision"]},
                   {"text", text}};
    if (!mode.is_null()) arguments["mode"] = std::move(mode);
    return answer("update_take_reflection", arguments);
  }
};

TEST_F(NoteTools, SaveNote) {
  // Without take_id the note belongs to the session as a whole, and its take_id is null.
  const Json loose = answer("save_note", Json{{"session_id", "s1"}, {"kind", "reflection"}, {"text", "felt good"}});
  EXPECT_TRUE(loose["take_id"].is_null());
  EXPECT_EQ(loose["author"], "ai");
  EXPECT_EQ(loose["kind"], "reflection");
  EXPECT_NE(loose["revision"], loose["id"]);
  EXPECT_TRUE(loose["created_at"].is_number_integer());
  const Json about_take = suggest("t1", " slower ");
  EXPECT_EQ(about_take["take_id"], "t1");
  EXPECT_EQ(about_take["text"], " slower ");
  EXPECT_EQ(notes(), (Json{loose, about_take}));
  // Saving a note neither renews the session's revision nor adds an events list.
  EXPECT_EQ(store().db.sessions[0]["revision"], "sr");
  EXPECT_FALSE(store().db.sessions[0].contains("events"));

  // An explicit null take_id is an error, whereas leaving it out, as above, is allowed. Take t3
  // exists but belongs to s2, and binned is in s1 but deleted, so the two get different errors.
  const std::pair<Json, const char*> cases[] = {
      {Json{{"kind", "suggestion"}, {"text", "x"}}, "missing_session_id"},
      {Json{{"session_id", "hidden"}, {"kind", "suggestion"}, {"text", "x"}}, "session_not_shared"},
      {Json{{"session_id", "s1"}, {"take_id", nullptr}, {"kind", "suggestion"}, {"text", "x"}}, "missing_take_id"},
      {Json{{"session_id", "s1"}, {"take_id", "t3"}, {"kind", "suggestion"}, {"text", "x"}}, "take_not_in_session"},
      {Json{{"session_id", "s1"}, {"take_id", "binned"}, {"kind", "suggestion"}, {"text", "x"}},
       "recording_not_found"},
      {Json{{"session_id", "s1"}, {"text", "x"}}, "missing_kind"},
      {Json{{"session_id", "s1"}, {"kind", "suggestion"}, {"text", " "}}, "missing_text"},
  };
  for (const auto& [arguments, expected] : cases) EXPECT_EQ(error("save_note", arguments, false), expected);
  EXPECT_EQ(notes().size(), 2u);
}

TEST_F(NoteTools, SaveNoteOnAHandEditedSession) {
  store().db.sessions[1].erase("notes");
  // error gives "ok" when the call succeeds. A missing notes list is created with the new note in
  // it.
  EXPECT_EQ(error("save_note", Json{{"session_id", "s2"}, {"kind", "suggestion"}, {"text", "x"}}), "ok");
  EXPECT_EQ(store().db.sessions[1]["notes"].size(), 1u);
  // A value that is not a list is refused and kept, so content written by hand is not overwritten.
  store().db.sessions[1]["notes"] = "kept";
  EXPECT_EQ(error("save_note", Json{{"session_id", "s2"}, {"kind", "suggestion"}, {"text", "x"}}),
            "invalid_session_notes");
  EXPECT_EQ(store().db.sessions[1]["notes"], "kept");
}

TEST_F(NoteTools, FeedbackPagesTheTakesSuggestions) {
  suggest("t1", "first");
  // This note and the next one must be filtered out: one is about t2, the other is a reflection.
  // Of the four notes in s1, two remain as suggestions for t1.
  suggest("t2", "other take");
  answer("save_note", Json{{"session_id", "s1"}, {"take_id", "t1"}, {"kind", "reflection"}, {"text", "mine"}});
  suggest("t1", "second");
  take(0)["reflection"] = "I rushed";

  Json feedback = answer("get_take_feedback", Json{{"session_id", "s1"}, {"take_id", "t1"}}, false);
  ASSERT_EQ(feedback["suggestions"].size(), 2u);
  EXPECT_EQ(feedback["suggestions"][0]["text"], "first");
  EXPECT_EQ(feedback["suggestions"][1]["text"], "second");
  EXPECT_EQ(feedback["ai_suggestions"], feedback["suggestions"]);
  EXPECT_EQ(feedback["suggestion_count"], 2);
  EXPECT_EQ(feedback["next_offset"], 2);
  EXPECT_EQ(feedback["take_id"], "t1");
  EXPECT_EQ(feedback["session_id"], "s1");
  EXPECT_EQ(feedback["user_reflection"], "I rushed");
  EXPECT_EQ(feedback["reflection"], "I rushed");
  EXPECT_EQ(feedback["reflection_revision"], "rr-t1");
  EXPECT_EQ(feedback["audio_evaluated"], false);
  // With neither total nor has_more, a caller compares next_offset with suggestion_count to see
  // whether more follows.
  EXPECT_FALSE(feedback.contains("total"));
  EXPECT_FALSE(feedback.contains("has_more"));

  // The offset counts the filtered suggestions: 1 skips "first" and lands on "second", although
  // index 1 of the notes list is the note about t2. The count still covers both.
  feedback = answer("get_take_feedback", Json{{"session_id", "s1"}, {"take_id", "t1"}, {"offset", 1}});
  ASSERT_EQ(feedback["suggestions"].size(), 1u);
  EXPECT_EQ(feedback["suggestions"][0]["text"], "second");
  EXPECT_EQ(feedback["suggestion_count"], 2);

  // 58 more make 60 suggestions. A page holds 50, so the first ends at 50, and the second returns
  // the other 10 and ends at 60.
  for (int i = 0; i < 58; ++i) suggest("t1", "more");
  feedback = answer("get_take_feedback", Json{{"session_id", "s1"}, {"take_id", "t1"}});
  EXPECT_EQ(feedback["suggestions"].size(), 50u);
  EXPECT_EQ(feedback["next_offset"], 50);
  feedback = answer("get_take_feedback", Json{{"session_id", "s1"}, {"take_id", "t1"}, {"offset", 50}});
  EXPECT_EQ(feedback["suggestions"].size(), 10u);
  EXPECT_EQ(feedback["next_offset"], 60);

  EXPECT_EQ(error("get_take_feedback", Json{{"session_id", "s2"}, {"take_id", "t1"}}), "take_not_in_session");
}

TEST_F(NoteTools, UpdateSuggestion) {
  const Json note = suggest("t1", "old");
  const Json reflection_note =
      answer("save_note", Json{{"session_id", "s1"}, {"take_id", "t1"}, {"kind", "reflection"}, {"text", "r"}});
  const Json base{{"session_id", "s1"}, {"take_id", "t1"}, {"note_id", note["id"]},
                  {"expected_revision", note["revision"]}, {"text", "new"}};
  // Returns a copy of base with one member changed, or removed when value is null, so that a case
  // differs from a valid call in a single point.
  const auto with = [&](const char* member, Json value) {
    Json arguments = base;
    if (value.is_null()) {
      arguments.erase(member);
    } else {
      arguments[member] = std::move(value);
    }
    return arguments;
  };
  // Take t2 is in s1, so it passes the take check and fails because the note is about t1; t3 fails
  // earlier because it belongs to s2. A reflection note cannot be edited as a suggestion, even
  // with its right id and take.
  const std::pair<Json, const char*> cases[] = {
      {with("note_id", nullptr), "suggestion_not_found"},
      {with("note_id", reflection_note["id"]), "suggestion_not_found"},
      {with("take_id", "t2"), "suggestion_not_found"},
      {with("take_id", "t3"), "take_not_in_session"},
      {with("expected_revision", "stale"), "revision_conflict"},
      {with("expected_revision", nullptr), "missing_expected_revision"},
      {with("text", "  "), "missing_text"},
  };
  for (const auto& [arguments, expected] : cases) EXPECT_EQ(error("update_ai_suggestion", arguments), expected);
  EXPECT_EQ(notes()[0], note);

  // base still works because the refused calls left the revision unspent. This success renews it,
  // so the repeat below conflicts.
  const Json updated = answer("update_ai_suggestion", base, false);
  EXPECT_EQ(updated["text"], "new");
  EXPECT_NE(updated["revision"], note["revision"]);
  EXPECT_EQ(updated["id"], note["id"]);
  EXPECT_EQ(notes()[0], updated);
  EXPECT_EQ(error("update_ai_suggestion", base), "revision_conflict");
}

TEST_F(NoteTools, ReflectionAppendsOrReplaces) {
  // Appending to an empty reflection adds no newline; later texts are joined with one. An unknown
  // mode such as "other" appends, just like a missing one.
  EXPECT_EQ(reflect("A", "append")["reflection"], "A");
  EXPECT_EQ(reflect("B")["reflection"], "A\nB");
  EXPECT_EQ(reflect("C", "other")["reflection"], "A\nB\nC");
  EXPECT_EQ(reflect("D", "replace")["reflection"], "D");
  // Empty text is still appended, so "D" gains a newline. With "replace", empty text clears the
  // reflection.
  const Json answered = reflect("");
  EXPECT_EQ(answered, (Json{{"reflection", "D\n"}, {"reflection_revision", take(0)["reflection_revision"]}}));
  EXPECT_EQ(take(0)["metadata_revision"], "mr");
  EXPECT_EQ(reflect("", "replace")["reflection"], "");
}

TEST_F(NoteTools, ReflectionChecks) {
  const Json base{{"session_id", "s1"}, {"take_id", "t1"}, {"expected_revision", "rr-t1"}};
  Json no_text = base;
  EXPECT_EQ(error("update_take_reflection", no_text), "missing_text");
  no_text["text"] = 5;
  EXPECT_EQ(error("update_take_reflection", no_text), "missing_text");
  Json stale = base;
  // Revisions are compared with case, so this does not match rr-t1.
  stale["expected_revision"] = "RR-t1";
  stale["text"] = "x";
  EXPECT_EQ(error("update_take_reflection", stale), "revision_conflict");

  // The joining newline counts towards the limit: 19990 + 1 + 10 = 20001 characters are refused,
  // while 19990 + 1 + 9 = 20000 fit.
  take(0)["reflection"] = std::string(19990, 'x');
  Json too_long = base;
  too_long["text"] = std::string(10, 'y');
  EXPECT_EQ(error("update_take_reflection", too_long), "reflection_too_long");
  // The escapes are one character in three UTF-8 bytes, so the text has 9 characters but 11 bytes.
  // The result takes 20002 bytes and is still accepted, which shows that the limit counts
  // characters.
  too_long["text"] = "\xED\x95\x9C" + std::string(8, 'y');  // nine characters
  EXPECT_EQ(error("update_take_reflection", too_long), "ok");
  EXPECT_EQ(take(0)["reflection"].get<std::string>().size(), 19990u + 1 + 11);
}

}  // namespace
}  // namespace tonwick
