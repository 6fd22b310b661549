/*
 * Exercises add_recording from the clip through to disk: the audio file is written, a record is
 * built from the active session or the selected preset, the session's log grows, and the library
 * is saved. The tests then make single steps fail and check what is left, since a failed audio
 * write must leave the library untouched and a failed save must undo the changes in memory. The
 * fixture supplies one session and one filled preset with different metadata, so each result shows
 * where it came from.
 */
#include "store/store.h"

#include "test_support/store_fixture.h"
#include "util/atomic_file.h"

#include <gtest/gtest.h>

#include <limits>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTakeId = "67e55044-10b1-426f-9247-bb680e5fe0c8";

class AddRecording : public StoreTest {
 protected:
  // The base setup comes first because the lines after it already change the store.
  void SetUp() override {
    StoreTest::SetUp();
    store().db.sessions.push_back(Json{{"id", "S"},
                                       {"recording_category", "drill"},
                                       {"recording_tags", {"slow"}},
                                       {"events", Json::array()},
                                       {"sequence", 0}});
    // Index 1 is the preset that selected_preset = 2 picks, since the selection counts from one.
    store().db.presets[1]["category"] = "preset-two";
    store().db.presets[1]["tags"] = {"p2"};
  }

  fs::path audio_file() const { return root() / "audio" / (std::string(kTakeId) + ".wav"); }

  static ClipSummary clip() { return ClipSummary{kTakeId, {0.1f, 0.5f}, 1234}; }
};

TEST_F(AddRecording, RecordedTakeInActiveSessionGetsSessionMetadataAndEvent) {
  store().active_session = "S";
  // With a preset selected as well, "drill" and "slow" in the record prove that the session's
  // metadata wins over the preset's.
  store().db.selected_preset = 2;
  const auto record = store().add_recording(clip(), "RIFF bytes", "", false);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ(read_file(audio_file()).value(), "RIFF bytes");
  EXPECT_EQ((*record)["id"], kTakeId);
  EXPECT_EQ((*record)["take_id"], kTakeId);
  EXPECT_EQ((*record)["session_id"], "S");
  EXPECT_EQ((*record)["category"], "drill");
  EXPECT_EQ((*record)["tags"], Json::parse(R"(["slow"])"));
  EXPECT_EQ((*record)["duration_ms"], 1234);
  EXPECT_EQ((*record)["title"], "");
  EXPECT_EQ((*record)["reflection"], "");
  EXPECT_TRUE((*record)["deleted_at"].is_null());
  EXPECT_EQ((*record)["imported"], false);
  // The two revisions are separate values, so one can change without the other.
  EXPECT_NE((*record)["metadata_revision"], (*record)["reflection_revision"]);
  // Pins the full member set: a member added to or dropped from the record must be matched here.
  EXPECT_EQ(record->size(), 14u);
  EXPECT_EQ(store().db.recordings.front(), *record);

  const Json& session = store().db.sessions[0];
  ASSERT_EQ(session["events"].size(), 1u);
  EXPECT_EQ(session["events"][0]["type"], "recording.saved");
  EXPECT_EQ(session["events"][0]["take_id"], kTakeId);
  EXPECT_EQ(session["sequence"], 1);

  // The file must equal the memory state after the call, so the record and the session event were
  // both in place before the save.
  const std::string saved = read_file(root() / "library.json").value();
  EXPECT_EQ(saved, store().db.serialize());
  // The float 0.1f is written as the double it widens to, not shortened to 0.1.
  EXPECT_NE(saved.find("0.10000000149011612"), std::string::npos);
}

// Positions 4 and 0 fall outside the three presets and act like no selection: null category and an
// empty tag list, with no error.
TEST_F(AddRecording, MetadataPrecedence) {
  struct Case {
    std::optional<std::string> active_session;
    std::optional<std::uint64_t> selected_preset;
    bool imported;
    Json session_id, category, tags;
  };
  const Case cases[] = {
      // No session: the selected preset (counted by position), else nothing.
      {std::nullopt, 2, false, nullptr, "preset-two", {"p2"}},
      {std::nullopt, std::nullopt, false, nullptr, nullptr, Json::array()},
      {std::nullopt, 4, false, nullptr, nullptr, Json::array()},
      {std::nullopt, 0, false, nullptr, nullptr, Json::array()},
      // An imported take never joins the session but takes the preset.
      {"S", 2, true, nullptr, "preset-two", {"p2"}},
      // An active session that no longer exists keeps its id but gives no metadata of its own.
      {"gone", 2, false, "gone", "preset-two", {"p2"}},
  };
  for (const Case& c : cases) {
    // Each case gets its own folder and a clone of the fixture's database, so records added by one
    // case can't reach the next.
    TempFolder folder;
    auto fresh = Store::open(folder.path());
    ASSERT_TRUE(fresh);
    fresh->db = store().db.clone();
    fresh->active_session = c.active_session;
    fresh->db.selected_preset = c.selected_preset;
    const auto record = fresh->add_recording(clip(), "w", "title", c.imported);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ((*record)["session_id"], c.session_id);
    EXPECT_EQ((*record)["category"], c.category);
    EXPECT_EQ((*record)["tags"], c.tags);
    EXPECT_EQ((*record)["imported"], c.imported);
    // Holds even for the "gone" case: an id that matches no session must not log an event in
    // another one.
    EXPECT_EQ(fresh->db.sessions[0]["events"].size(), 0u);
  }
}

// The session exists, so its missing members are taken as null; the tags are null here, not the
// empty list given when there is neither session nor preset.
TEST_F(AddRecording, SessionWithoutMetadataMembersGivesNull) {
  store().db.sessions.push_back(Json{{"id", "bare"}});
  store().active_session = "bare";
  const auto record = store().add_recording(clip(), "w", "", false);
  ASSERT_TRUE(record);
  EXPECT_TRUE((*record)["category"].is_null());
  EXPECT_TRUE((*record)["tags"].is_null());
  EXPECT_EQ(store().db.sessions[1]["events"].size(), 1u);  // the log is created on demand
}

// JSON has no infinity or NaN, so these become null while their places in the waveform are kept.
// 0.25 is exact in binary, which makes the comparison hold.
TEST_F(AddRecording, NonFiniteWaveformValuesBecomeNull) {
  ClipSummary odd = clip();
  odd.waveform = {0.25f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN()};
  const auto record = store().add_recording(odd, "w", "", false);
  ASSERT_TRUE(record);
  EXPECT_EQ((*record)["waveform"], Json::parse("[0.25, null, null]"));
}

// Neither 0xFF nor 0xFE can occur in UTF-8. Each bad byte becomes its own U+FFFD (EF BF BD), so
// two bytes turn into six, and reopening shows that the saved file parses.
TEST_F(AddRecording, IllFormedTitleIsRepairedSoTheSaveSucceeds) {
  const auto record = store().add_recording(clip(), "w", "take\xFF\xFE name", true);
  ASSERT_TRUE(record) << record.error();
  EXPECT_EQ((*record)["title"], "take\xEF\xBF\xBD\xEF\xBF\xBD name");
  EXPECT_TRUE(Store::open(root()));
}

// The id becomes part of a file name, so it is checked before anything is written.
TEST_F(AddRecording, InvalidTakeIdChangesNothing) {
  ClipSummary bad = clip();
  bad.id = "../escape";
  EXPECT_EQ(store().add_recording(bad, "w", "", false).error(), "invalid_take_id");
  EXPECT_TRUE(store().db.recordings.empty());
  EXPECT_TRUE(fs::is_empty(root() / "audio"));
}

TEST_F(AddRecording, UnwritableAudioLeavesNoRecordAndNoEvent) {
  store().active_session = "S";
  // Writing a file over a folder fails, which stops the call before it touches the records, the
  // log or library.json.
  fs::create_directory(audio_file());  // a folder in the take file's place
  EXPECT_EQ(store().add_recording(clip(), "w", "", false).error(), "Is a directory (os error 21)");
  EXPECT_TRUE(store().db.recordings.empty());
  EXPECT_EQ(store().db.sessions[0]["events"].size(), 0u);
  EXPECT_FALSE(fs::exists(root() / "library.json"));
}

TEST_F(AddRecording, FailedSaveRestoresTheLibraryButKeepsTheAudio) {
  store().active_session = "S";
  // Two sessions share the id, with sequences 0 and 7, so an undo that mixed them up would show in
  // the comparison.
  store().db.sessions.push_back(Json{{"id", "S"}, {"events", Json::array()}, {"sequence", 7}});  // a second "S"
  // An earlier recording must survive the undo, which may take out only the new one.
  store().db.recordings.push_back(Json{{"id", "older"}, {"waveform", {0.25}}});
  const Database before = store().db.clone();
  // Blocks only the library save; the audio is already written by then and stays on disk.
  fs::create_directory(root() / "library.json");
  EXPECT_EQ(store().add_recording(clip(), "w", "", false).error(), "Is a directory (os error 21)");
  EXPECT_TRUE(databases_equal(store().db, before));
  EXPECT_EQ(store().db.sessions[0]["events"].size(), 0u);
  EXPECT_EQ(store().db.sessions[0]["sequence"], 0);
  EXPECT_TRUE(fs::exists(audio_file()));
}

TEST_F(AddRecording, NewestFirst) {
  ASSERT_TRUE(store().add_recording(clip(), "w", "", false));
  ClipSummary second = clip();
  second.id = "11111111-2222-4333-8444-555555555555";
  ASSERT_TRUE(store().add_recording(second, "w", "", false));
  EXPECT_EQ(store().db.recordings[0]["id"], second.id);
  EXPECT_EQ(store().db.recordings[1]["id"], kTakeId);
}

}  // namespace
}  // namespace tonwick
