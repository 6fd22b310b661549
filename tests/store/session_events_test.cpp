/*
 * Checks the event log kept inside each session: append_session_event numbers and stores events,
 * and events_after returns those that follow a cursor. The cursor is the sequence of the last
 * event a reader has seen, written as text, and passing back the cursor of one answer fetches the
 * next page. When the log no longer holds what follows the cursor, the answer asks for a resync
 * and gives the latest sequence instead of events. Later tests damage the stored JSON by hand to
 * pin down how both functions cope with it.
 */
#include "store/store.h"

#include "test_support/store_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace tonwick {
namespace {

// The largest sequence, 18446744073709551615; adding one to it would wrap to 0.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

class SessionEvents : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    store().db.sessions.push_back(
        Json{{"id", "S"}, {"shared", true}, {"status", "active"}, {"events", Json::array()}, {"sequence", 0}});
  }

  // S is at index 0 unless a test inserts a record in front of it.
  Json& session() { return store().db.sessions[0]; }

  // No cursor leaves the member out, which is not the same as sending a Json null. On an error the
  // check fails and a null Json is returned.
  Json read(std::optional<Json> cursor, bool local = true) {
    Json arguments{{"session_id", "S"}};
    if (cursor) arguments["after_cursor"] = *cursor;
    const auto answer = store().events_after(arguments, local);
    // gtest builds the streamed message only when the check fails, so error() is not called on a
    // successful answer.
    EXPECT_TRUE(answer) << answer.error();
    return answer.value_or(Json());
  }

  void append(int count) {
    for (int i = 0; i < count; ++i) store().append_session_event("S", "session.resumed", std::nullopt);
  }

  static std::vector<std::uint64_t> sequences(const Json& answer) {
    std::vector<std::uint64_t> out;
    for (const Json& event : answer["events"]) out.push_back(event["sequence"].get<std::uint64_t>());
    return out;
  }
};

TEST_F(SessionEvents, NewSessionStartsAtThePresent) {
  const Json answer = read(std::nullopt);
  EXPECT_EQ(answer.size(), 10u);
  EXPECT_TRUE(answer["events"].empty());
  EXPECT_EQ(answer["cursor"], "0");
  EXPECT_EQ(answer["event_cursor"], "0");
  EXPECT_EQ(answer["has_more"], false);
  EXPECT_EQ(answer["resync_required"], false);
  // active follows the store's active_session, not the session's own status, which is "active"
  // here.
  EXPECT_EQ(answer["active"], false);
  EXPECT_EQ(answer["session_id"], "S");
  EXPECT_EQ(answer["session_status"], "active");
  EXPECT_EQ(answer["access_epoch"], store().access_epoch);
  EXPECT_EQ(answer["transcription_options"],
            Json::parse(R"({"automatic": false, "download_model": false, "supported": false})"));
}

TEST_F(SessionEvents, AppendedEventHasItsRecordShape) {
  store().active_session = "S";
  store().append_session_event("S", "recording.saved", "take-1");
  const Json answer = read(Json("0"));
  ASSERT_EQ(answer["events"].size(), 1u);
  const Json& event = answer["events"][0];
  EXPECT_EQ(event.size(), 5u);
  // The same number in two forms: cursor is text to pass back, sequence is an integer.
  EXPECT_EQ(event["cursor"], "1");
  EXPECT_EQ(event["sequence"], 1);
  EXPECT_EQ(event["type"], "recording.saved");
  EXPECT_GT(event["created_at"].get<std::int64_t>(), 0);
  EXPECT_EQ(answer["cursor"], "1");
  EXPECT_EQ(answer["active"], true);
  // The take does not exist, so the answer hides its id; the log keeps it.
  EXPECT_TRUE(event["take_id"].is_null());
  EXPECT_EQ(session()["events"][0]["take_id"], "take-1");
}

TEST_F(SessionEvents, CursorRules) {
  append(3);
  struct Case {
    Json cursor;
    std::vector<std::uint64_t> events;
    const char* next;
    bool resync;
  };
  // A plus sign and leading zeros are accepted, so "+1" and "001" both mean after 1. A cursor
  // beyond the latest sequence, 3, gets no events, a resync and 3 to go on from.
  const Case cases[] = {
      {"0", {1, 2, 3}, "3", false},
      {"+1", {2, 3}, "3", false},
      {"001", {2, 3}, "3", false},
      {"3", {}, "3", false},
      {"99", {}, "3", true},
      {"18446744073709551615", {}, "3", true},
  };
  for (const Case& c : cases) {
    const Json answer = read(c.cursor);
    EXPECT_EQ(sequences(answer), c.events) << c.cursor;
    EXPECT_EQ(answer["cursor"], c.next) << c.cursor;
    EXPECT_EQ(answer["resync_required"], c.resync) << c.cursor;
    EXPECT_EQ(answer["has_more"], false) << c.cursor;
  }
}

TEST_F(SessionEvents, InvalidCursors) {
  // A null cursor is refused, although leaving it out is allowed. So are spaces, a minus, a plus
  // without digits, hex and 18446744073709551616, one more than 64 bits can hold.
  for (const Json& cursor : {Json(nullptr), Json(1), Json(""), Json("-1"), Json(" 5"), Json("5 "), Json("1.0"),
                             Json("+"), Json("18446744073709551616"), Json("0x5")}) {
    EXPECT_EQ(store().events_after(Json{{"session_id", "S"}, {"after_cursor", cursor}}, true).error(),
              "invalid_cursor")
        << cursor;
  }
}

TEST_F(SessionEvents, HoldsTheNewest256AndPagesBy100) {
  // Of 300 events the newest 256 stay, so the oldest held is 300 - 256 + 1 = 45.
  append(300);
  ASSERT_EQ(session()["events"].size(), 256u);
  EXPECT_EQ(session()["events"][0]["sequence"], 45);

  // After 43 comes 44, which is gone, so this reader has a gap. After 44 comes 45, the oldest
  // held, so cursor 44 below still works.
  const Json behind = read(Json("43"));
  EXPECT_EQ(behind["resync_required"], true);
  EXPECT_EQ(behind["cursor"], "300");
  EXPECT_TRUE(behind["events"].empty());

  const Json page = read(Json("44"));
  EXPECT_EQ(page["resync_required"], false);
  ASSERT_EQ(page["events"].size(), 100u);
  EXPECT_EQ(page["events"][0]["sequence"], 45);
  // The cursor names the last event on the page, 45 + 100 - 1 = 144, not the latest in the log.
  EXPECT_EQ(page["cursor"], "144");
  EXPECT_EQ(page["has_more"], true);

  // Passing the cursor back reads every held event exactly once.
  std::uint64_t expected = 45;
  Json cursor = "44";
  // This takes three pages, 45 to 144, 145 to 244 and the remaining 56 up to 300, which leaves
  // expected at 301.
  while (true) {
    const Json next = read(cursor);
    for (const std::uint64_t sequence : sequences(next)) EXPECT_EQ(sequence, expected++);
    cursor = next["cursor"];
    if (!next["has_more"].get<bool>()) break;
  }
  EXPECT_EQ(expected, 301u);
}

TEST_F(SessionEvents, EmptiedLogCountsFirstAsLatestPlusOne) {
  // With an empty log and latest 3, the first event counts as 4. Cursor 2 has missed 3 and must
  // resync, while cursor 3 has missed nothing.
  session()["sequence"] = 3;
  EXPECT_EQ(read(Json("2"))["resync_required"], true);
  const Json current = read(Json("3"));
  EXPECT_EQ(current["resync_required"], false);
  EXPECT_EQ(current["cursor"], "3");
}

TEST_F(SessionEvents, TrashedTakeIsHiddenUntilRestored) {
  store().db.recordings.push_back(Json{{"id", "T"}, {"session_id", "S"}, {"deleted_at", 5}});
  store().append_session_event("S", "recording.saved", "T");
  EXPECT_TRUE(read(Json("0"))["events"][0]["take_id"].is_null());
  // The take is looked up at each read, so restoring it brings the id back without a new event.
  store().db.recordings[0]["deleted_at"] = nullptr;
  EXPECT_EQ(read(Json("0"))["events"][0]["take_id"], "T");
}

TEST_F(SessionEvents, AssistantSeesTakesOnlyWithinItsRights) {
  store().db.sessions.push_back(Json{{"id", "private"}, {"shared", false}});
  // An event of the shared S points at a take in an unshared session. The assistant gets the
  // event, but null for the take until the library permission is on.
  store().db.recordings.push_back(Json{{"id", "T"}, {"session_id", "private"}});
  store().append_session_event("S", "recording.saved", "T");
  EXPECT_TRUE(read(Json("0"), false)["events"][0]["take_id"].is_null());
  EXPECT_EQ(read(Json("0"), true)["events"][0]["take_id"], "T");
  store().db.permissions.library = true;
  EXPECT_EQ(read(Json("0"), false)["events"][0]["take_id"], "T");
}

TEST_F(SessionEvents, SessionErrors) {
  store().db.sessions.push_back(Json{{"id", "P"}, {"shared", false}, {"events", Json::array()}});
  struct Case {
    Json arguments;
    bool local;
    const char* error;
  };
  // A blank id counts as missing, but other ids are not trimmed: " S " is looked up as written and
  // not found.
  const Case cases[] = {
      {Json::object(), true, "missing_session_id"},
      {Json{{"session_id", "   "}}, true, "missing_session_id"},
      {Json{{"session_id", 5}}, true, "missing_session_id"},
      {Json{{"session_id", " S "}}, true, "session_not_found"},
      {Json{{"session_id", "P"}}, false, "session_not_shared"},
      {Json{{"session_id", "S"}, {"after_cursor", "x"}}, true, "invalid_cursor"},
  };
  for (const Case& c : cases) EXPECT_EQ(store().events_after(c.arguments, c.local).error(), c.error) << c.arguments;
  // Local access reads an unshared session, here one that also has no sequence member.
  EXPECT_TRUE(store().events_after(Json{{"session_id", "P"}}, true));
}

TEST_F(SessionEvents, AppendToUnknownSessionDoesNothing) {
  const std::string before = store().db.serialize();
  store().append_session_event("nobody", "session.ended", std::nullopt);
  EXPECT_EQ(store().db.serialize(), before);
}

TEST_F(SessionEvents, OddSequencesRestartAtOne) {
  // A sequence that is negative, a float, a string or null counts as 0, so the next event gets 1.
  for (const Json& odd : {Json(-4), Json(2.0), Json("7"), Json(nullptr)}) {
    session()["sequence"] = odd;
    session()["events"] = Json::array();
    append(1);
    EXPECT_EQ(session()["sequence"], 1) << odd;
  }
  // Appending also creates both members when they are absent.
  session().erase("sequence");
  session().erase("events");
  append(1);
  EXPECT_EQ(session()["sequence"], 1);
  EXPECT_EQ(session()["events"].size(), 1u);
}

TEST_F(SessionEvents, LogThatIsNotAListIsKeptAndReadAsEmpty) {
  // The append raises the sequence to 1 but leaves the string alone. The log then reads as empty,
  // its first event counts as 1 + 1 = 2, and cursor 0 has missed event 1.
  session()["events"] = "hand-edited";
  append(1);
  EXPECT_EQ(session()["events"], "hand-edited");
  const Json answer = read(Json("0"));
  EXPECT_EQ(answer["resync_required"], true);
  EXPECT_EQ(answer["cursor"], "1");
}

TEST_F(SessionEvents, LargestSequenceNeverWraps) {
  // At the maximum, an append changes neither the sequence nor the list.
  session()["sequence"] = kMax;
  append(1);
  EXPECT_EQ(session()["sequence"], kMax);
  EXPECT_TRUE(session()["events"].empty());

  // Latest plus one does not fit in 64 bits here, yet a cursor at the maximum must count as up to
  // date and the one just below it as behind.
  const Json at_end = read(Json("18446744073709551615"));
  EXPECT_EQ(at_end["resync_required"], false);
  EXPECT_EQ(at_end["cursor"], "18446744073709551615");
  const Json behind = read(Json("18446744073709551614"));
  EXPECT_EQ(behind["resync_required"], true);
  EXPECT_EQ(behind["cursor"], "18446744073709551615");

  // Once the log holds the final event, the cursor just below the maximum is no longer behind and
  // reads it.
  session()["events"] = Json::array({Json{{"sequence", kMax}, {"type", "session.ended"}, {"take_id", nullptr}}});
  const Json last = read(Json("18446744073709551614"));
  EXPECT_EQ(last["resync_required"], false);
  EXPECT_EQ(sequences(last), std::vector<std::uint64_t>{kMax});
}

TEST_F(SessionEvents, RecordsThatAreNotObjectsAreSkipped) {
  // The inserted record moves S to index 1, so session() no longer returns S and the log is
  // fetched by index below, after the insert has shifted the elements.
  store().db.sessions.insert(store().db.sessions.begin(), Json("junk"));
  store().db.recordings.push_back(Json::array());
  store().append_session_event("S", "recording.saved", "T");
  Json& log = store().db.sessions[1]["events"];
  log.push_back(Json(42));
  // A numeric take_id does not disqualify a record: it is an object with a sequence, so it is
  // returned, while the 42 is skipped.
  log.push_back(Json{{"sequence", 2}, {"take_id", 7}, {"type", "x"}});
  const Json answer = read(Json("0"));
  EXPECT_EQ(sequences(answer), (std::vector<std::uint64_t>{1, 2}));
}

}  // namespace
}  // namespace tonwick
