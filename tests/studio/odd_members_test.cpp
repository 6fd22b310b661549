// A library.json written by hand or by another program: one member of a take,
// a session, a memo or a preset holds a value of an unexpected kind. Every
// path of the core that reads those members (the library tools, the page's
// snapshot, playback, comparison, shadowing, export names, backup, sessions
// and their events) answers with a clear error or a sound default, never
// throws, never guesses a value from the wrong kind, and leaves the file as it
// was until the user edits that record.
#include "recording_backup/recording_backup.h"
#include "store/tool_rules.h"
#include "studio/audio_files.h"
#include "studio/snapshots.h"
#include "studio/tool_handler.h"
#include "test_support/studio_fixture.h"
#include "util/atomic_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

namespace tonwick {
namespace {

// Apart from the scripted recorder's clip (kClipId), which a new take gets.
constexpr const char* kOddTakeId = "55555555-6666-4777-8888-999999999999";
constexpr const char* kOddSessionId = "33333333-4444-4555-8666-777777777777";
constexpr const char* kOddMemoId = "44444444-5555-4666-8777-888888888888";

// The enumerators' values index two tables, kRecords in PrintTo and lists in odd_library, so the
// order take, session, memo, preset must stay the same in all three places; a new kind needs an
// entry in both tables.
enum class OddRecord { take, session, memo, preset };

// One case of the suite: the single value that differs from a well-formed library. The member's
// name is kept as a bare pointer, which holds because the cases are built from string literals.
struct OddMember {
  OddRecord record;
  // A name replaces that member; "*" stands for the record itself, so take.* = 5 makes the first
  // entry of recordings the number 5.
  const char* member;
  Json value;
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// OddMember. A failing case then shows text such as take.title = 5 instead of the bytes of the
// struct.
void PrintTo(const OddMember& c, std::ostream* out) {
  constexpr const char* kRecords[] = {"take", "session", "memo", "preset"};
  *out << kRecords[static_cast<int>(c.record)] << "." << c.member << " = " << c.value.dump();
}

// A well-formed take. It has all the members that odd_members() varies for a take, so an odd value
// replaces a sound one and is not an extra member.
Json odd_take(const std::string& id) {
  return Json{{"id", id},          {"take_id", id},        {"title", "Interview"},
              {"created_at", 1767225600000u}, {"duration_ms", 2000},   {"waveform", {0.25, 0.75}},
              {"category", nullptr}, {"tags", Json::array()}, {"session_id", kOddSessionId},
              {"metadata_revision", "m"}, {"reflection", ""},     {"reflection_revision", "r"},
              {"deleted_at", nullptr}, {"imported", false}};
}

// A library of two takes in one shared session, a memo and three presets, with
// the assistant's access on; `odd` put into the first take, the session, the
// memo or the first preset.
Json odd_library(const OddMember& odd) {
  // In nlohmann's brace syntax a list made up of pairs that begin with a string becomes an object,
  // and other lists become arrays. The additional braces round the session, the note, the event
  // and the memo are what make each of them a list of one.
  Json library{{"schema", 1},
               {"recordings", {odd_take(kOddTakeId), odd_take(kOtherId)}},
               {"sessions",
                {{{"id", kOddSessionId},
                  {"session_id", kOddSessionId},
                  {"title", "Practice"},
                  {"script", "Tell me about yourself."},
                  {"goal", "Calm"},
                  {"shared", true},
                  {"status", "active"},
                  {"recording_category", nullptr},
                  {"recording_tags", Json::array()},
                  {"notes",
                   {{{"id", "n"}, {"kind", "suggestion"}, {"text", "Slower"}, {"take_id", kOddTakeId}, {"revision", "v"}}}},
                  {"events",
                   {{{"created_at", 1}, {"cursor", "1"}, {"sequence", 1}, {"take_id", kOddTakeId}, {"type", "recording.saved"}}}},
                  {"sequence", 1},
                  {"created_at", 1767225600000u},
                  {"revision", "s"}}}},
               {"memos", {{{"id", kOddMemoId}, {"memo_id", kOddMemoId}, {"title", "Notes"}, {"body", "b"}, {"revision", "m"}}}},
               {"presets",
                {{{"slot", 1}, {"name", "1"}, {"category", nullptr}, {"tags", Json::array()}},
                 {{"slot", 2}, {"name", "2"}, {"category", nullptr}, {"tags", Json::array()}},
                 {{"slot", 3}, {"name", "3"}, {"category", nullptr}, {"tags", Json::array()}}}},
               {"selected_preset", 1},
               {"permissions",
                {{"enabled", true}, {"library", true}, {"taxonomy_read", true}, {"taxonomy_manage", true}, {"transcript", true}}}};
  // Indexed by OddRecord. Position 0 is the one that changes, so the second take (kOtherId) stays
  // well formed and serves the tests as the untouched neighbour.
  const char* lists[] = {"recordings", "sessions", "memos", "presets"};
  Json& record = library[lists[static_cast<int>(odd.record)]][0];
  if (std::string_view(odd.member) == "*") {
    record = odd.value;  // the whole record is of another kind
  } else {
    record[odd.member] = odd.value;
  }
  return library;
}

// Begins with 2026, as does the query of one list_recordings call below, so a search also runs
// over records that hold this text where a number belongs.
const Json kOddText = "2026-01-01";
const Json kOddNumber = 5;
const Json kOddNegative = -1;
const Json kOddFraction = 1.5;
// Finite as a double but far past the largest float (about 3.4e38), so a narrowing to float could
// not hold it.
const Json kOddHuge = 1e300;
const Json kOddBeyondExactInPage = 9007199254740992u;  // 2^53: the page computes no longer length exactly
// 2^63, one more than the largest signed 64-bit integer: it fits std::uint64_t, but read as
// std::int64_t it would turn negative.
const Json kOddBeyondSigned = 9223372036854775808u;
const Json kOddObject = Json{{"a", 1}};
// The right container with mixed elements: a reader that looked at the first element alone would
// take it for a list of numbers.
const Json kOddList = Json::array({1, "x"});
const Json kOddFlag = true;

// Spreads the table below into single cases, one per value, in the order written. case0 to case3
// are the four titles and case4 is take.created_at = "2026-01-01", so a row put in the middle
// renumbers the cases after it.
std::vector<OddMember> odd_members() {
  std::vector<OddMember> cases;
  const auto each = [&](OddRecord record, const char* member, std::initializer_list<Json> values) {
    for (const Json& value : values) cases.push_back({record, member, value});
  };
  using enum OddRecord;
  each(take, "title", {kOddNumber, kOddObject, kOddList, kOddFlag});
  each(take, "created_at", {kOddText, kOddNegative, kOddFraction, kOddHuge, kOddBeyondSigned, kOddObject});
  // Not all of these are of a wrong kind: 0, 2^53 and 2^63 are whole numbers that test the range
  // of a length rather than its type.
  each(take, "duration_ms",
       {kOddText, kOddNegative, kOddFraction, kOddHuge, kOddBeyondExactInPage, kOddBeyondSigned, kOddObject, Json(0)});
  // The last value is a list of real numbers, 1e300 and -1e300. It passes a check of the kinds and
  // tests the range of the points instead.
  each(take, "waveform", {kOddObject, kOddText, kOddList, Json::array({kOddHuge, -kOddHuge.get<double>()})});
  each(take, "category", {kOddNumber, kOddObject, kOddList});
  each(take, "tags", {kOddText, kOddNumber, kOddObject, kOddList});
  each(take, "session_id", {kOddNumber, kOddObject});
  each(take, "metadata_revision", {kOddNumber});
  each(take, "reflection", {kOddNumber, kOddList});
  each(take, "reflection_revision", {kOddNumber});
  each(take, "deleted_at", {kOddText});
  each(take, "imported", {kOddText});
  // With "*" the list has an entry without any members, so code that walks the recordings must
  // check for an object before it looks up an id.
  each(take, "*", {kOddNumber, kOddText});
  each(session, "title", {kOddNumber});
  each(session, "shared", {kOddText, kOddNumber});
  each(session, "status", {kOddNumber, kOddObject});
  each(session, "recording_category", {kOddNumber});
  each(session, "recording_tags", {kOddText, kOddObject});
  each(session, "notes", {kOddText, kOddObject, kOddList});
  each(session, "events", {kOddText, kOddObject, kOddList});
  each(session, "sequence", {kOddText, kOddNegative, kOddFraction, kOddHuge});
  each(session, "created_at", {kOddText});
  each(session, "revision", {kOddNumber});
  // Only id changes here; memo_id keeps kOddMemoId, so the record's two ids disagree.
  each(memo, "id", {kOddNumber});
  each(memo, "title", {kOddNumber, kOddObject});
  each(memo, "body", {kOddList});
  each(memo, "revision", {kOddNumber});
  each(memo, "*", {kOddNumber});
  each(preset, "slot", {kOddText});
  each(preset, "name", {kOddNumber});
  each(preset, "category", {kOddNumber});
  each(preset, "tags", {kOddText, kOddObject});
  each(preset, "*", {kOddNumber});
  return cases;
}

// Uses WithParamInterface rather than TestWithParam because StudioTest already brings in
// GoogleTest's base class, and a second copy of it would make the fixture ambiguous.
class OddMembers : public StudioTest, public ::testing::WithParamInterface<OddMember> {
 protected:
  void SetUp() override {
    // The exact bytes are kept, so the comparison at the end of a test also catches a save that
    // writes equal content with other spacing.
    library_text_ = odd_library(GetParam()).dump(2);
    std::filesystem::create_directories(root() / "audio");
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a library
    // that was not written.
    ASSERT_TRUE(write_file_atomic(root() / "library.json", library_text_));
    // Both takes get an audio file; without one, playback could stop at audio_file_missing before
    // it reaches the odd member.
    for (const char* id : {kOddTakeId, kOtherId}) {
      ASSERT_TRUE(write_file_atomic(root() / "audio" / (std::string(id) + ".wav"), "wav of the take"));
    }
    // Comes last: the odd values have to enter through the load of library.json, not be put into
    // memory afterwards.
    open();
  }

  std::string library_file() {
    // On a failed read the word "unreadable" makes the comparison with library_text_ fail with a
    // plain message.
    const auto text = read_file(root() / "library.json");
    return text ? *text : "unreadable";
  }

  // The answer or its error text; an exception fails the case.
  std::expected<Json, std::string> ask(std::string_view name, const Json& arguments, bool local = true) {
    // Stays in place if the call throws, so callers take their error branch and go on. The check
    // is an EXPECT because the fatal ASSERT form cannot stand in a function that returns a value.
    std::expected<Json, std::string> answer = std::unexpected("threw");
    EXPECT_NO_THROW(answer = handle_tool(studio(), name, arguments, local)) << name << " " << arguments;
    return answer;
  }

  std::string library_text_;
};

const Json kOddSessionTake{{"session_id", kOddSessionId}, {"take_id", kOddTakeId}};

// Every read of the library, by the assistant and by the page.
const std::vector<std::pair<std::string, Json>> kLibraryReads = {
    {"list_recordings", Json::object()},
    {"list_recordings", Json{{"query", "2026"}}},
    {"get_recording", Json{{"take_id", kOddTakeId}}},
    {"list_takes", Json{{"session_id", kOddSessionId}}},
    {"get_summary", Json{{"session_id", kOddSessionId}}},
    {"get_session", Json{{"session_id", kOddSessionId}}},
    {"list_sessions", Json::object()},
    {"get_practice_events", Json{{"session_id", kOddSessionId}}},
    {"get_practice_events", Json{{"session_id", kOddSessionId}, {"after_cursor", "0"}}},
    {"get_take_feedback", kOddSessionTake},
    {"get_recording_audio_access", kOddSessionTake},
    {"list_memos", Json::object()},
    {"get_memo", Json{{"memo_id", kOddMemoId}}},
    {"list_recording_presets", Json::object()},
    {"get_taxonomy", Json::object()},
    {"get_status", Json::object()},
};

// The answers are not compared, since an error is as acceptable here as a default; ask() reports
// an exception and the last line a changed file.
TEST_P(OddMembers, EveryReadAnswersWithoutThrowingAndLeavesTheFileAsItWas) {
  // true asks as the page does, false as the assistant, whose permissions odd_library turns on.
  for (const bool local : {true, false}) {
    for (const auto& [name, arguments] : kLibraryReads) ask(name, arguments, local);
  }
  for (const char* name : {"local_view", "local_storage_info"}) ask(name, Json::object());
  EXPECT_EQ(library_file(), library_text_);
}

// The recorder's snapshot carries only numbers the page can draw and compute
// with: finite waveforms, a clip length no longer than a take's longest.
void expect_drawable_recorder(const Json& live) {
  // Needs a value that has this member: on a const Json, operator[] with a missing key is
  // undefined.
  const Json& recorder = live["snapshot"];
  std::vector<Json> waveforms = {recorder["waveform"]};
  if (recorder["clip"].is_object()) {
    EXPECT_LE(recorder["clip"]["duration_ms"].get<std::uint64_t>(), kLongestTakeMs);
    waveforms.push_back(recorder["clip"]["waveform"]);
  }
  for (const Json& waveform : waveforms) {
    for (const Json& point : waveform) {
      // is_number comes first, so a point of another kind fails the expectation instead of
      // throwing in get. The finite check is needed besides, because an infinite double is still a
      // number to the JSON library.
      EXPECT_TRUE(point.is_number() && std::isfinite(point.get<double>())) << waveform;
    }
  }
}

TEST_P(OddMembers, PlaybackComparisonAndShadowingAnswerWithoutThrowingAndLeaveTheFileAsItWas) {
  // A refusal is accepted. The snapshot is examined right after a playback that did start, before
  // the calls below load something else.
  if (ask("local_play", Json{{"take_id", kOddTakeId}, {"loop", true}})) {
    expect_drawable_recorder(studio_live_snapshot(studio()));
  }
  ask("local_play", Json{{"take_id", kOtherId}});
  ask("play_take", Json{{"session_id", kOddSessionId}, {"take_id", kOddTakeId}, {"action", "play"}}, false);
  ask("local_background", Json{{"take_id", kOddTakeId}});
  ask("local_view", Json::object());
  ask("local_background_clear", Json::object());
  ask("local_compare", Json{{"take_ids", {kOddTakeId, kOtherId}}});
  ask("local_compare_play", Json::object());
  ask("local_compare_close", Json::object());
  ask("compare_takes", Json{{"session_id", kOddSessionId}, {"take_ids", {kOddTakeId, kOtherId}}}, false);
  if (const auto started = ask("local_reference_start", Json{{"take_id", kOddTakeId}})) {
    // Even with a stored duration_ms of 2^53 or 1e300, a run that starts must report a length
    // within kLongestTakeMs.
    EXPECT_LE((*started)["reference"]["duration_ms"].get<std::uint64_t>(), kLongestTakeMs);
    ask("local_reference_stop", Json::object());
  }
  EXPECT_EQ(library_file(), library_text_);
}

TEST_P(OddMembers, ExportProposesANameFromATextTitleOnlyAndBackupCopiesTheRecordAsItIs) {
  std::expected<FileQuestion, std::string> question = std::unexpected("threw");
  EXPECT_NO_THROW(question = file_question(studio(), "local_export", Json{{"take_id", kOddTakeId}, {"format", "wav"}}));
  if (question) {
    const Json* title = find_member(store().db.recordings[0], "title");
    // The title "Interview" gives "Tonwick - Interview.wav"; the title 5 gives "Tonwick -
    // 55555555-6666-4777-8888-999999999999.wav", not "Tonwick - 5.wav".
    const std::string stem = title && title->is_string() ? title->get<std::string>() : kOddTakeId;
    EXPECT_EQ(question->proposed_name, "Tonwick - " + stem + ".wav");
  }

  TempFolder destination;
  std::expected<std::filesystem::path, std::string> backup = std::unexpected("threw");
  // Works from the folder and not from the open studio, so it meets the odd value in the file
  // itself.
  EXPECT_NO_THROW(backup = backup_recordings_blocking(root(), destination.path()));
  if (backup) {
    const auto copied = read_file(*backup / "library.json");
    ASSERT_TRUE(copied);
    const OddMember& odd = GetParam();
    if (odd.record == OddRecord::take) {
      EXPECT_EQ(Json::parse(*copied)["recordings"][0], Json::parse(library_text_)["recordings"][0]);
    }
  } else {
    // Only a session that is no object at all stops a backup.
    EXPECT_EQ(backup.error(), "backup_invalid_library");
  }
  EXPECT_EQ(library_file(), library_text_);
}

TEST_P(OddMembers, EditingAnotherRecordKeepsTheOddOneAsItIs) {
  const Json original = Json::parse(library_text_);
  // The edit has to succeed in all cases: an odd record must not block a change to its neighbour.
  ASSERT_TRUE(ask("local_rename", Json{{"take_id", kOtherId}, {"title", "Renamed"}}));
  const Json saved = Json::parse(library_file());
  // Position counts as well as content: the odd take stays at index 0 and the renamed one at index
  // 1.
  EXPECT_EQ(saved["recordings"][0], original["recordings"][0]);
  EXPECT_EQ(saved["sessions"], original["sessions"]);
  EXPECT_EQ(saved["memos"], original["memos"]);
  EXPECT_EQ(saved["presets"], original["presets"]);
  EXPECT_EQ(saved["recordings"][1]["title"], "Renamed");
}

// Recording a take into the session is an edit of that session only: its
// event log and sequence; everything else stays as it was written.
TEST_P(OddMembers, RecordingIntoTheSessionKeepsEveryOtherMemberAsItIs) {
  store().active_session = kOddSessionId;
  // The answer is dropped here; a refused start would leave two takes and fail the count of 3
  // below.
  EXPECT_NO_THROW(static_cast<void>(apply_record_action(studio(), "press")));
  std::expected<Json, std::string> released = std::unexpected("threw");
  EXPECT_NO_THROW(released = apply_record_action(studio(), "release"));
  ASSERT_TRUE(released) << released.error();

  Json original = Json::parse(library_text_);
  Json saved = Json::parse(library_file());
  ASSERT_EQ(saved["recordings"].size(), 3u);
  // The new take goes to the front, so the odd take moves from index 0 to index 1.
  EXPECT_EQ(saved["recordings"][0]["id"], kClipId);
  EXPECT_EQ(saved["recordings"][1], original["recordings"][0]);
  EXPECT_EQ(saved["memos"], original["memos"]);
  EXPECT_EQ(saved["presets"], original["presets"]);
  // Both members are erased from both sides, so that the rest of the session can be compared
  // whole. Erasing by key throws on a value that is no object, so this relies on odd_members()
  // having no "*" case for a session.
  for (Json* library : {&original, &saved}) {
    (*library)["sessions"][0].erase("events");
    (*library)["sessions"][0].erase("sequence");
  }
  EXPECT_EQ(saved["sessions"], original["sessions"]);
}

// GoogleTest allows only letters, digits and underscores in these names, so a member such as "*"
// or a JSON value could not be part of one. The index names the case, and PrintTo tells what it
// holds.
INSTANTIATE_TEST_SUITE_P(Library, OddMembers, ::testing::ValuesIn(odd_members()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace tonwick
