/*
 * Tests the store on real files in temporary folders: opening a library, saving it, naming audio
 * files and building the snapshot. Many tests write a library.json by hand, open it with
 * Store::open and look at the result or at the exact error text. The saving tests then read the
 * file back and compare it with the store's own text or with what was written before. The failure
 * cases put a folder where a file should be, or the reverse, so that the system itself reports the
 * error.
 */
#include "store/store.h"

#include "test_support/temp_folder.h"
#include "util/atomic_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

// The stream is a temporary that closes at the end of the statement, so the text is on disk before
// the next line opens the file.
void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

std::vector<std::string> entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(names.begin(), names.end());
  return names;
}

Store open_store(const fs::path& root) {
  auto store = Store::open(root);
  EXPECT_TRUE(store) << store.error();
  return std::move(*store);
}

TEST(StoreOpen, MissingLibraryOpensWithDefaultsAndWritesNothing) {
  TempFolder folder;
  // Neither of the last two folders exists yet, so opening has to create the whole path and the
  // audio folder in it.
  const fs::path root = folder.path() / "data" / "Tonwick";
  Store store = open_store(root);
  EXPECT_TRUE(fs::is_directory(root / "audio"));
  // Opening must not create the library file; the defaults live in memory until something is
  // saved.
  EXPECT_FALSE(fs::exists(root / "library.json"));
  EXPECT_EQ(store.db.presets.size(), 3u);
  EXPECT_EQ(store.access_epoch.size(), 36u);
  EXPECT_FALSE(store.active_session);
  EXPECT_FALSE(store.selected_memo);
  EXPECT_TRUE(store.audio_grants.empty());
}

TEST(StoreOpen, SelectedMemoIsTheFirstMemosId) {
  TempFolder folder;
  write_text(folder.path() / "library.json", R"({"memos": [{"id": "m1"}, {"id": "m2"}]})");
  EXPECT_EQ(open_store(folder.path()).selected_memo, "m1");
  // The first memo's id is a number, so nothing is selected. The search does not go on to "m2".
  write_text(folder.path() / "library.json", R"({"memos": [{"id": 5}, {"id": "m2"}]})");
  EXPECT_FALSE(open_store(folder.path()).selected_memo);
  write_text(folder.path() / "library.json", R"({"memos": ["not an object"]})");
  EXPECT_FALSE(open_store(folder.path()).selected_memo);
}

TEST(StoreOpen, RefusedFiles) {
  struct Case {
    const char* text;
    const char* error;
  };
  // An empty file is an error, unlike a missing one, which opens with defaults. Columns count from
  // 1 and point at the last character read: in the fourth case that is the closing quote of "1",
  // the 14th character. A library without a schema member does open, as the memo test above shows.
  const Case cases[] = {
      {R"({"schema": 2})", "unsupported_library_version"},
      {R"({"schema": 0})", "unsupported_library_version"},
      {"", "library_read_failed: EOF while parsing a value at line 1 column 0"},
      {R"({"schema": "1"})", "library_read_failed: invalid type: string \"1\", expected u32 at line 1 column 14"},
      {"{}\n}", "library_read_failed: trailing characters at line 2 column 1"},
  };
  for (const Case& c : cases) {
    TempFolder folder;
    write_text(folder.path() / "library.json", c.text);
    const auto store = Store::open(folder.path());
    ASSERT_FALSE(store) << c.text;
    EXPECT_EQ(store.error(), c.error);
  }
}

TEST(StoreOpen, FileSystemErrorsAreTheSystemsText) {
  TempFolder folder;
  // A folder under the library's name can be found but not read as a file. The codes 21 and 20 are
  // Linux's EISDIR and ENOTDIR.
  fs::create_directory(folder.path() / "library.json");
  EXPECT_EQ(Store::open(folder.path()).error(), "Is a directory (os error 21)");

  TempFolder blocked;
  write_text(blocked.path() / "audio", "a file where the folder should be");
  EXPECT_EQ(Store::open(blocked.path()).error(), "Not a directory (os error 20)");
}

TEST(StoreSave, SavingTwiceWritesIdenticalBytesAndLeavesNoTemporaryFile) {
  TempFolder folder;
  Store store = open_store(folder.path());
  ASSERT_TRUE(store.save());
  const std::string first = read_file(folder.path() / "library.json").value();
  ASSERT_TRUE(store.save());
  EXPECT_EQ(read_file(folder.path() / "library.json").value(), first);
  // Only the library and the audio folder may remain, so any temporary file used while saving has
  // to be gone.
  EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"audio", "library.json"}));
  Store reopened = open_store(folder.path());
  // Reading the file and writing it again must give the same bytes, or each start of the program
  // could change the file.
  EXPECT_EQ(reopened.db.serialize(), first);
}

TEST(StoreSave, LargeLibraryIsWrittenOutAsItsText) {
  // Written while it is produced, in pieces and by several threads: the same bytes.
  TempFolder folder;
  Store store = open_store(folder.path());
  for (int i = 0; i < 3000; ++i) {
    store.db.recordings.push_back(
        Json{{"id", "take-" + std::to_string(i)}, {"waveform", {0.1 * i, 2.0, nullptr}}, {"title", std::string(40, 't')}});
  }
  // The second round saves 2000 records over the file of 3000. If the old file were overwritten in
  // place without being cut, its tail would remain after the new text.
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(store.save());
    std::string expected;
    // Builds the start of the file separately, with just the schema and the recordings, instead of
    // relying on serialize() alone.
    JsonWriter writer(expected, JsonLayout::indented);
    writer.begin_object();
    writer.key("schema");
    writer.unsigned_integer(1);
    writer.key("recordings");
    writer.value(Json(store.db.recordings));
    writer.end_object();
    const std::string saved = read_file(folder.path() / "library.json").value();
    // The last two characters are the line break and the brace that close the shorter object. The
    // saved file goes on with more members at that point, so they are left out of the comparison.
    EXPECT_EQ(saved.substr(0, expected.size() - 2), expected.substr(0, expected.size() - 2));
    EXPECT_EQ(saved, store.db.serialize());
    store.db.recordings.resize(2000);
  }
}

// What a hand-edited file or a newer version holds and this program does not
// use stays as it was written when the user edits something else.
TEST(StoreSave, AnEditElsewhereKeepsOddValuesAndUnknownMembersAsWritten) {
  TempFolder folder;
  // The records share an id or have an empty one, and hold numbers beyond the signed 64-bit range.
  // The settings contain unknown members and values that are not valid choices. None of it may be
  // dropped, merged or corrected.
  const std::string written = R"({
    "schema": 1,
    "recordings": [
      {"id": "a", "created_at": 1e300, "duration_ms": 9223372036854775808},
      {"id": "a", "title": "same id", "created_at": 9223372036854775808, "duration_ms": 1e300},
      {"id": "", "title": "empty id"}
    ],
    "permissions": {"enabled": true, "voice_access": {"granted": [1, 2]}},
    "preferences": {"default_mode": "bogus", "practice_text_dock": "middle", "loop_gap_ms": 250},
    "sync": {"device": "laptop", "at": -5}
  })";
  write_text(folder.path() / "library.json", written);
  Store store = open_store(folder.path());
  // Adding a memo touches none of the parts above, yet it rewrites the whole file.
  ASSERT_TRUE(store.run_tool("create_memo", Json{{"title", "Warm-up"}}, true));

  const auto saved = read_file(folder.path() / "library.json");
  ASSERT_TRUE(saved);
  Json before = Json::parse(written);
  Json after = Json::parse(*saved);
  EXPECT_EQ(after["memos"].size(), 1u);
  for (const char* member : {"recordings", "sync"}) {
    EXPECT_TRUE(json_strict_equal(after[member], before[member])) << member << ": " << after[member];
  }
  // Only members that were in the file before are compared, since saving may add others to these
  // two records.
  for (const char* record : {"permissions", "preferences"}) {
    for (const auto& [name, value] : before[record].items()) {
      EXPECT_TRUE(json_strict_equal(after[record][name], value)) << record << "." << name;
    }
  }
}

TEST(StoreSave, FailureReturnsTheSystemsTextAndKeepsMemory) {
  TempFolder folder;
  Store store = open_store(folder.path());
  // Created after opening, so that only the save meets the obstacle.
  fs::create_directory(folder.path() / "library.json");
  store.db.language = "en";
  EXPECT_EQ(store.save().error(), "Is a directory (os error 21)");
  // A failed save does not undo the change in memory.
  EXPECT_EQ(store.db.language, "en");
  EXPECT_EQ(entries(folder.path()), (std::vector<std::string>{"audio", "library.json"}));
}

TEST(TakeAudioPath, AcceptsUuidFormsAndKeepsTheTextAsPassed) {
  TempFolder folder;
  Store store = open_store(folder.path());
  const std::string upper = "67E55044-10B1-426F-9247-BB680E5FE0C8";
  // The file name is the id exactly as passed, with its capitals and even its braces. The same
  // UUID written in another form therefore names a different file.
  EXPECT_EQ(store.take_audio_path(upper).value(), folder.path() / "audio" / (upper + ".wav"));
  EXPECT_EQ(store.take_audio_path("{67e55044-10b1-426f-9247-bb680e5fe0c8}").value().filename(),
            "{67e55044-10b1-426f-9247-bb680e5fe0c8}.wav");
  // The whole text has to be a UUID. A valid one followed by "/.." or ".wav" is refused too, since
  // a path built from such text could lead out of the audio folder or name the wrong file.
  for (const char* bad : {"", "..", "../library", "a/b", "67e55044-10b1-426f-9247-bb680e5fe0c8/..",
                          "67e55044-10b1-426f-9247-bb680e5fe0c8.wav"}) {
    EXPECT_EQ(store.take_audio_path(bad).error(), "invalid_take_id") << bad;
  }
}

TEST(Snapshot, HasTheSeventeenMembers) {
  TempFolder folder;
  Store store = open_store(folder.path());
  // Both lists are filled out of order on purpose: the grants come out sorted, while the compared
  // takes keep the order they were given.
  store.audio_grants = {"s:b", "s:a"};
  store.comparison_take_ids = {"t2", "t1"};
  store.active_session = "s";
  const Json view = store.snapshot();
  EXPECT_EQ(view.size(), 17u);
  EXPECT_EQ(view["audio_grants"], Json::parse(R"(["s:a", "s:b"])"));
  EXPECT_EQ(view["comparison"], Json::parse(R"(["t2", "t1"])"));
  EXPECT_EQ(view["active_session"], "s");
  // An empty choice appears as null and is not left out, so the number of members stays the same.
  EXPECT_TRUE(view["selected_memo"].is_null());
  EXPECT_TRUE(view["selected_preset"].is_null());
  EXPECT_EQ(view["permissions"].size(), 5u);
  EXPECT_EQ(view["preferences"].size(), 7u);
  EXPECT_EQ(view["presets"].size(), 3u);
  // These values stay inside the store and must not reach whoever reads the snapshot.
  for (const char* absent : {"schema", "access_epoch", "comparison_session_id", "root"}) {
    EXPECT_FALSE(view.contains(absent)) << absent;
  }
}

}  // namespace
}  // namespace tonwick
