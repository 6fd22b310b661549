/*
 * Runs real backups between folders in a temporary directory and compares the resulting trees,
 * byte for byte, with what should be there. The fixture lays out a data folder and a destination;
 * tree() flattens a folder into a map, so a missing, extra or altered entry shows up as a
 * difference. Hooks called before a take is copied, after a chunk and before a file is read back
 * let a test change files or request a stop at an exact moment. Because takes are copied on
 * several threads, hooks that share state lock it.
 */
#include "recording_backup/recording_backup.h"

#include "test_support/temp_folder.h"
#include "util/atomic_file.h"
#include "util/work_abandoned.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <stop_token>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIncompleteText =
    "This copy is incomplete until BACKUP_COMPLETE.txt exists. Original recordings are unchanged.\n";
constexpr std::string_view kCompleteText =
    "Verified recording backup. Includes Trash audio. MCP access is disabled in the copied library. "
    "No original files were deleted.\n";

// Keys are out of order, every permission is on, one session is shared, one has no shared member,
// and "unknown" is a member the copy must drop. kSanitisedLibrary is the matching result.
constexpr std::string_view kLibrary =
    R"({"schema": 1, "recordings": [{"id": "a", "deleted_at": 5}],)"
    R"( "sessions": [{"id": "s1", "shared": true, "extra": 1.5}, {"id": "s2"}],)"
    R"( "permissions": {"enabled": true, "library": true, "taxonomy_read": true, "taxonomy_manage": true, "transcript": true},)"
    R"( "categories": {"b": "red", "a": "blue"}, "memos": [], "daily_goal": 5, "unknown": "dropped"})";

// The expected copy has sorted keys, an indent of two and no final newline. Permissions are all
// false, and "shared" is false in both sessions, including s2, which had no such member.
constexpr std::string_view kSanitisedLibrary = R"({
  "categories": {
    "a": "blue",
    "b": "red"
  },
  "daily_goal": 5,
  "memos": [],
  "permissions": {
    "enabled": false,
    "library": false,
    "taxonomy_manage": false,
    "taxonomy_read": false,
    "transcript": false
  },
  "recordings": [
    {
      "deleted_at": 5,
      "id": "a"
    }
  ],
  "schema": 1,
  "sessions": [
    {
      "extra": 1.5,
      "id": "s1",
      "shared": false
    },
    {
      "id": "s2",
      "shared": false
    }
  ]
})";

void write_text(const fs::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// An unreadable file is recorded as a failure and yields empty text, so the caller's comparison
// still runs and reports its own difference.
std::string read_text(const fs::path& path) {
  auto bytes = read_file(path);
  EXPECT_TRUE(bytes) << path;
  return bytes.value_or("");
}

// Every path below `folder`, relative, with "/" after folders and the content of files.
std::map<std::string, std::string> tree(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    // Links are tested first because is_directory() and is_regular_file() follow them, and a link
    // to a folder would otherwise be listed as a folder. The iterator lists such a link but does
    // not descend into it.
    if (entry.is_symlink()) {
      entries[name] = "-> " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_directory()) {
      entries[name + "/"] = "";
    } else if (entry.is_regular_file()) {
      entries[name] = read_text(entry.path());
    } else {
      // Pipes and the like are named without being opened, since reading a pipe that has no writer
      // would block.
      entries[name] = "(special)";
    }
  }
  return entries;
}

// Returns whatever lies directly in `destination`, plain files included, in no particular order.
std::vector<fs::path> backup_folders(const fs::path& destination) {
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(destination)) folders.push_back(entry.path());
  return folders;
}

// Turns a result into text, so that an unexpected success appears in a comparison as "(no error)"
// and does not read a missing error.
template <typename T>
std::string error_of(const std::expected<T, std::string>& result) {
  return result ? "(no error)" : result.error();
}

BackupHooks before_copy(std::function<void(const fs::path&)> act) {
  BackupHooks hooks;
  hooks.before_copy = std::move(act);
  return hooks;
}

BackupHooks before_read_back(std::function<void(const fs::path&)> act) {
  BackupHooks hooks;
  hooks.before_read_back = std::move(act);
  return hooks;
}

BackupHooks after_chunk(std::function<void(const fs::path&)> act) {
  BackupHooks hooks;
  hooks.after_chunk = std::move(act);
  return hooks;
}

// Hooks that hold every take copy after its first chunk until all `takes` have got
// that far, then trigger `stop`; a take copied to its end after that fails the test.
BackupHooks stop_when_every_take_is_half_copied(std::stop_source& stop, std::size_t takes) {
  struct Progress {
    std::mutex mutex;
    std::condition_variable changed;
    std::set<fs::path> started;
  };
  // Hooks are std::function objects that may be copied; the shared pointer makes all copies count
  // in one place. `stop` is held by reference and must outlive the hooks.
  auto progress = std::make_shared<Progress>();
  BackupHooks hooks = after_chunk([progress, &stop, takes](const fs::path& copy) {
    std::unique_lock lock(progress->mutex);
    // A set counts a take once however many chunks it reports. With three takes, the third
    // distinct path makes the size 3 and triggers the stop; calls after that pass the wait at
    // once.
    progress->started.insert(copy);
    if (progress->started.size() == takes) stop.request_stop();
    progress->changed.notify_all();
    // Bounded only so that copying the takes one at a time would end the test, not hang it.
    progress->changed.wait_for(lock, std::chrono::seconds(60), [&] { return stop.stop_requested(); });
  });
  // Reading back follows a finished copy, so a take that gets here after the stop was copied to
  // its end. Files other than takes are let through.
  hooks.before_read_back = [&stop](const fs::path& copy) {
    if (copy.extension() == ".wav" && stop.stop_requested()) ADD_FAILURE() << copy << " was copied after the stop";
  };
  return hooks;
}

// The pattern repeats every 251 bytes, which does not divide the chunk size, so chunks that were
// swapped or repeated change the content. With seed 1, byte 0 is 1, but byte 65,536, the first of
// the second chunk, is 23.
std::string take_bytes(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 31 + static_cast<std::size_t>(seed)) % 251);
  return bytes;
}

// Gives each test a fresh data folder with one library and one take, next to an empty destination.
// Tests add to it or damage it before they call backup().
class RecordingBackup : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(audio);
    fs::create_directory(destination);
    write_text(data / "library.json", kLibrary);
    write_text(audio / "take.wav", take_bytes(200'000, 1));  // several 64 KiB chunks
  }

  std::expected<fs::path, std::string> backup(const BackupHooks& hooks = {}) {
    return backup_recordings_blocking(data, destination, hooks);
  }

  // The one backup folder a failed run left, still marked incomplete.
  fs::path single_incomplete_backup() {
    const auto folders = backup_folders(destination);
    EXPECT_EQ(folders.size(), 1u);
    if (folders.size() != 1) return {};
    EXPECT_EQ(read_text(folders[0] / "BACKUP_INCOMPLETE.txt"), kIncompleteText);
    EXPECT_FALSE(fs::exists(folders[0] / "BACKUP_COMPLETE.txt"));
    return folders[0];
  }

  // Declared first because the paths below are built from it, and members are initialised in order
  // of declaration.
  TempFolder temp;
  const fs::path data = temp.path() / "Tonwick";
  const fs::path audio = data / "audio";
  const fs::path destination = temp.path() / "backups";
};

TEST_F(RecordingBackup, CopiesTakeFilesAndFoldersAndMarksTheCopyComplete) {
  // The extension counts in any letter case, so LOUD.WAV and mixed.Wav are expected in the copy,
  // the latter although it is empty. The four files after them are not.
  write_text(audio / "LOUD.WAV", take_bytes(10, 2));
  write_text(audio / "mixed.Wav", "");
  write_text(audio / "notes.txt", "not a take");
  // To std::filesystem a name that is just a leading dot and letters has no extension, so this is
  // not a take.
  write_text(audio / ".wav", "a name without extension");
  write_text(audio / "take.wav.bak", "old");
  write_text(audio / "take.wave", "four letters");
  // The name looks like a take, but a pipe is not a regular file. It has to be skipped without
  // being opened, or the backup would wait for a writer.
  ASSERT_EQ(::mkfifo((audio / "pipe.wav").c_str(), 0600), 0);
  fs::create_directories(audio / "empty");
  fs::create_directories(audio / "trash" / "deeper");
  write_text(audio / "trash" / "deeper" / "old.wav", take_bytes(70'000, 3));
  const auto source_before = tree(data);

  const auto folder = backup();

  ASSERT_TRUE(folder) << folder.error();
  // The result is compared with the canonical destination, since the temporary folder may itself
  // be reached through a link.
  EXPECT_EQ(folder->parent_path(), fs::canonical(destination));
  // The name ends in a random (version 4) UUID: the third group starts with 4 and the fourth with
  // 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(folder->filename().string(),
                               std::regex("Tonwick-backup-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << *folder;
  // The whole tree is compared, so a leftover BACKUP_INCOMPLETE.txt or temporary file fails the
  // test as surely as a missing take.
  const std::map<std::string, std::string> expected = {
      {"BACKUP_COMPLETE.txt", std::string(kCompleteText)},
      {"audio/", ""},
      {"audio/LOUD.WAV", take_bytes(10, 2)},
      {"audio/empty/", ""},
      {"audio/mixed.Wav", ""},
      {"audio/take.wav", take_bytes(200'000, 1)},
      {"audio/trash/", ""},
      {"audio/trash/deeper/", ""},
      {"audio/trash/deeper/old.wav", take_bytes(70'000, 3)},
      {"library.json", std::string(kSanitisedLibrary)},
  };
  EXPECT_EQ(tree(*folder), expected);
  EXPECT_EQ(kCompleteText.size(), 127u);
  EXPECT_EQ(tree(data), source_before);
}

// More takes than are copied at once, of sizes around the chunk size, in several folders.
TEST_F(RecordingBackup, CopiesManyTakesOfEverySize) {
  // The sizes sit on both sides of one 65,536-byte chunk, at exactly two chunks, and at four
  // chunks plus 37,857 bytes. Seven sizes in four folders, with the fixture's take, make 29 takes.
  const std::size_t sizes[] = {0, 1, 65'535, 65'536, 65'537, 131'072, 300'001};
  std::map<std::string, std::string> expected;
  for (const std::string_view folder : {"", "a/", "a/b/", "c/"}) {
    fs::create_directories(audio / folder);
    // The empty name stands for the audio folder itself, whose entry is added after the loop.
    if (!folder.empty()) expected["audio/" + std::string(folder)] = "";
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
      const std::string name = std::string(folder) + "take-" + std::to_string(i) + ".wav";
      // Takes of equal size at different depths get different seeds, so a non-empty take that
      // landed at the wrong depth is noticed. For i = 2 in "a/b/" the seed is 2 + 7 * 4 = 30.
      const std::string bytes = take_bytes(sizes[i], static_cast<int>(i + 7 * folder.size()));
      write_text(audio / name, bytes);
      expected["audio/" + name] = bytes;
    }
  }
  expected["audio/"] = "";
  expected["audio/take.wav"] = take_bytes(200'000, 1);
  expected["BACKUP_COMPLETE.txt"] = kCompleteText;
  expected["library.json"] = kSanitisedLibrary;

  const auto folder = backup();

  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(tree(*folder), expected);
}

TEST_F(RecordingBackup, LibraryCopyKeepsTheKnownMembersAndSwitchesAccessOff) {
  struct Case {
    std::string_view library;
    std::string_view copy;
  };
  // The first library has no permissions and the second has a number there; both copies end up
  // with the full set switched off. The second also shows that nested keys are sorted: "z", "a"
  // becomes "a", "z".
  const Case cases[] = {
      {R"({"schema": 1, "recordings": []})",
       "{\n  \"permissions\": {\n    \"enabled\": false,\n    \"library\": false,\n    \"taxonomy_manage\": false,\n"
       "    \"taxonomy_read\": false,\n    \"transcript\": false\n  },\n  \"recordings\": [],\n  \"schema\": 1\n}"},
      // A sessions member that is not an array is copied as it is.
      {R"({"schema": 1, "recordings": [], "sessions": "none", "theme": "dark", "language": "en", "selected_preset": null,)"
       R"( "tag_colors": {}, "taxonomy_revision": "r", "presets": [1], "preferences": {"z": 1, "a": 2}, "permissions": 7})",
       "{\n  \"language\": \"en\",\n  \"permissions\": {\n    \"enabled\": false,\n    \"library\": false,\n"
       "    \"taxonomy_manage\": false,\n    \"taxonomy_read\": false,\n    \"transcript\": false\n  },\n"
       "  \"preferences\": {\n    \"a\": 2,\n    \"z\": 1\n  },\n  \"presets\": [\n    1\n  ],\n  \"recordings\": [],\n"
       "  \"schema\": 1,\n  \"selected_preset\": null,\n  \"sessions\": \"none\",\n  \"tag_colors\": {},\n"
       "  \"taxonomy_revision\": \"r\",\n  \"theme\": \"dark\"\n}"},
  };
  for (const Case& c : cases) {
    write_text(data / "library.json", c.library);
    const auto folder = backup();
    ASSERT_TRUE(folder) << folder.error();
    EXPECT_EQ(read_text(*folder / "library.json"), c.copy) << c.library;
    // Switching access off applies to the copy; the library in use keeps its text.
    EXPECT_EQ(read_text(data / "library.json"), c.library);
  }
}

TEST_F(RecordingBackup, RejectsALibraryItCannotVouchForWithoutWritingAnything) {
  // The schema must be the integer 1, so 2, "1", 1.0 and a missing schema are refused alike. The
  // rest lack a recordings array, hold a session that is no object, have an array at the top, or
  // do not parse.
  const std::string_view libraries[] = {
      R"({"schema": 2, "recordings": []})",
      R"({"schema": "1", "recordings": []})",
      R"({"schema": 1.0, "recordings": []})",
      R"({"recordings": []})",
      R"({"schema": 1})",
      R"({"schema": 1, "recordings": {}})",
      R"({"schema": 1, "recordings": [], "sessions": [{"id": "s"}, 3]})",
      R"([{"schema": 1, "recordings": []}])",
      R"({"schema": 1, "recordings": [])",
      "",
  };
  for (const std::string_view library : libraries) {
    write_text(data / "library.json", library);
    EXPECT_EQ(error_of(backup()), "backup_invalid_library") << library;
  }
  // The destination is still empty after all the refusals, which shows that the library is checked
  // before the backup folder is made.
  EXPECT_TRUE(fs::is_empty(destination));
}

TEST_F(RecordingBackup, ChecksTheFoldersAndTheLibraryFileBeforeWriting) {
  const fs::path file = temp.path() / "file";
  write_text(file, "x");
  const fs::path outside = temp.path() / "outside";
  fs::create_directory(outside);
  // A folder whose name differs from the data folder just in letter case. It must be refused too,
  // because the containment check ignores case.
  const fs::path other_case = temp.path() / "tonwick" / "inner";
  fs::create_directories(other_case);

  struct Case {
    std::string name;
    fs::path source;
    fs::path destination;
    std::function<void()> prepare;
    std::string error;
  };
  const auto none = [] {};
  // The old file has to go first, since creating a link, folder or pipe fails where something
  // already exists.
  const auto replace_library = [&](const std::function<void(const fs::path&)>& make) {
    fs::remove(data / "library.json");
    make(data / "library.json");
  };
  const Case cases[] = {
      {"source missing", temp.path() / "missing", destination, none, "No such file or directory (os error 2)"},
      {"source a file", file, destination, none, "backup_invalid_directory"},
      {"destination missing", data, temp.path() / "missing", none, "No such file or directory (os error 2)"},
      {"destination a file", data, file, none, "backup_invalid_directory"},
      {"destination the data folder", data, data, none, "backup_destination_inside_recordings"},
      {"destination inside the data folder", data, audio, none, "backup_destination_inside_recordings"},
      {"destination reached through ..", data, destination / ".." / "Tonwick" / "audio" / "", none,
       "backup_destination_inside_recordings"},
      {"destination in other letter case", data, other_case, none, "backup_destination_inside_recordings"},
      {"library missing", data, destination, [&] { fs::remove(data / "library.json"); },
       "No such file or directory (os error 2)"},
      {"library a link", data, destination,
       [&] { replace_library([&](const fs::path& p) { fs::create_symlink(outside / "library.json", p); }); },
       "backup_link_not_allowed"},
      {"library a folder", data, destination,
       [&] { replace_library([](const fs::path& p) { fs::create_directory(p); }); }, "backup_invalid_library"},
      {"library a pipe", data, destination,
       [&] { replace_library([](const fs::path& p) { ::mkfifo(p.c_str(), 0600); }); }, "backup_invalid_library"},
  };
  for (const Case& c : cases) {
    // The previous case may have left a link, a folder or a pipe here. Writing without removing it
    // would go through the link to the outside file, fail on the folder, or block on the pipe.
    fs::remove_all(data / "library.json");
    write_text(data / "library.json", kLibrary);
    // The link's target is a valid library, so that case can be refused for being a link and not
    // for its content.
    write_text(outside / "library.json", kLibrary);
    c.prepare();
    EXPECT_EQ(error_of(backup_recordings_blocking(c.source, c.destination)), c.error) << c.name;
  }
  // The cases use several destinations, so the whole temporary tree is searched for a backup
  // folder made too early.
  for (const auto& entry : fs::recursive_directory_iterator(temp.path())) {
    EXPECT_THAT(entry.path().string(), ::testing::Not(::testing::HasSubstr("Tonwick-backup-")));
  }
}

// A link is refused however the path to it is written; "." components and trailing
// separators name the link's target and so must not slip past the check.
TEST_F(RecordingBackup, RefusesASourceOrDestinationThatIsALinkHoweverItIsWritten) {
  const fs::path outside = temp.path() / "outside";
  fs::create_directory(outside);
  const fs::path linked_destination = temp.path() / "linked";
  fs::create_directory_symlink(outside, linked_destination);
  const fs::path linked_data = temp.path() / "linked-data";
  fs::create_directory_symlink(data, linked_data);

  const std::string_view spellings[] = {"", "/", "/.", "/./", "/./.", "//.", "/.//./"};
  struct Role {
    std::string_view name;
    std::function<std::expected<fs::path, std::string>(const fs::path& link_or_folder)> backup;
    fs::path link;
    fs::path folder;
  };
  const Role roles[] = {
      {"source", [&](const fs::path& source) { return backup_recordings_blocking(source, destination); },
       linked_data, data},
      {"destination", [&](const fs::path& target) { return backup_recordings_blocking(data, target); },
       linked_destination, destination},
  };
  for (const Role& role : roles) {
    for (const std::string_view spelling : spellings) {
      SCOPED_TRACE(std::string(role.name) + " written as <path>" + std::string(spelling));
      // Each spelling is tried on the link and then on the real folder. The second run shows that
      // the spelling alone is no reason for a refusal.
      EXPECT_EQ(error_of(role.backup(role.link.string() + std::string(spelling))), "backup_link_not_allowed");
      EXPECT_TRUE(fs::is_empty(outside));
      const auto folder = role.backup(role.folder.string() + std::string(spelling));
      ASSERT_TRUE(folder) << folder.error();
      EXPECT_EQ(folder->parent_path(), fs::canonical(destination));
    }
  }
  // Two roles with seven spellings give 14 successful backups, all in `destination`; the refused
  // runs add none.
  EXPECT_EQ(backup_folders(destination).size(), 2 * std::size(spellings));
}

// Comparing the paths as plain text would find "Tonwick" at the start of "Tonwick-backups" and
// refuse a folder that lies beside the data, not in it.
TEST_F(RecordingBackup, AcceptsASiblingWhoseNameBeginsWithTheDataFolderName) {
  const fs::path sibling = temp.path() / "Tonwick-backups";
  fs::create_directory(sibling);
  const auto folder = backup_recordings_blocking(data, sibling);
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_EQ(folder->parent_path(), fs::canonical(sibling));
}

TEST_F(RecordingBackup, AudioFolderProblemsLeaveTheBackupMarkedIncomplete) {
  const fs::path outside = temp.path() / "outside";
  fs::create_directories(outside);
  write_text(outside / "elsewhere.wav", "private");
  struct Case {
    std::string name;
    std::function<void()> prepare;
    std::string error;
  };
  const Case cases[] = {
      {"audio missing", [&] { fs::remove_all(audio); }, "No such file or directory (os error 2)"},
      {"audio a file", [&] { fs::remove_all(audio); write_text(audio, "x"); }, "backup_audio_not_directory"},
      {"audio a link", [&] { fs::remove_all(audio); fs::create_directory_symlink(outside, audio); },
       "backup_link_not_allowed"},
      {"a take that is a link", [&] { fs::create_symlink(outside / "elsewhere.wav", audio / "linked.wav"); },
       "backup_link_not_allowed"},
      {"a link to a folder deeper down",
       [&] { fs::create_directories(audio / "sub"); fs::create_directory_symlink(outside, audio / "sub" / "x"); },
       "backup_link_not_allowed"},
      {"a dangling link that is no take", [&] { fs::create_symlink(outside / "gone", audio / "note.txt"); },
       "backup_link_not_allowed"},
  };
  // Both folders are rebuilt for each case, so that single_incomplete_backup() finds exactly one
  // folder. remove_all() deletes a link itself, which keeps `outside` intact.
  for (const Case& c : cases) {
    fs::remove_all(audio);
    fs::remove_all(destination);
    fs::create_directories(audio);
    fs::create_directory(destination);
    c.prepare();
    EXPECT_EQ(error_of(backup()), c.error) << c.name;
    const fs::path folder = single_incomplete_backup();
    // The audio is copied before the library, so a failure in the audio leaves no library in the
    // backup.
    EXPECT_FALSE(fs::exists(folder / "library.json")) << c.name;
    // Some cases fail before an audio folder exists in the backup. Where there is one, following
    // the linked audio folder would have put elsewhere.wav directly into it.
    if (fs::exists(folder / "audio")) {
      EXPECT_EQ(tree(folder / "audio").count("elsewhere.wav"), 0u) << c.name;
    }
  }
}

TEST_F(RecordingBackup, ChangesDuringTheBackupFailItAndLeaveItIncomplete) {
  const fs::path take = audio / "take.wav";
  struct Case {
    std::string name;
    BackupHooks hooks;
    std::string error;
  };
  // Compares file names alone, because before_copy gets the path of the original and
  // before_read_back the path of the copy. Both arguments are captured by value since the returned
  // hook outlives this call.
  const auto on_file = [](fs::path target, std::function<void(const fs::path&)> act) {
    return [target, act](const fs::path& path) {
      if (path.filename() == target.filename()) act(path);
    };
  };
  const auto append = [](const fs::path& path) { std::ofstream(path, std::ios::binary | std::ios::app) << "!"; };
  // Each case acts at one point of the run. A take replaced by a folder can still be opened for
  // reading, so the error comes from the read itself: "Is a directory". The library is altered
  // when the take's turn comes, after it was first read, and the later comparison notices.
  const Case cases[] = {
      {"take vanishes", before_copy(on_file(take, [](const fs::path& p) { fs::remove(p); })),
       "No such file or directory (os error 2)"},
      {"take cannot be read",
       before_copy(on_file(take, [](const fs::path& p) { fs::remove(p); fs::create_directory(p); })),
       "Is a directory (os error 21)"},
      {"library changes", before_copy(on_file(take, [&](const fs::path&) { append(data / "library.json"); })),
       "backup_library_changed_retry"},
      {"copied take reads back different", before_read_back(on_file(take, append)), "backup_verification_failed"},
      {"library copy reads back different", before_read_back(on_file("library.json", append)),
       "backup_verification_failed"},
      {"marker reads back different",
       before_read_back(on_file("BACKUP_INCOMPLETE.txt", [](const fs::path& p) { write_text(p, "other"); })),
       "backup_verification_failed"},
  };

  for (const Case& c : cases) {
    fs::remove_all(destination);
    fs::create_directory(destination);
    // An earlier case may have turned the take into a folder, which an ordinary write could not
    // replace.
    fs::remove_all(take);
    write_text(take, take_bytes(200'000, 1));
    write_text(data / "library.json", kLibrary);
    EXPECT_EQ(error_of(backup(c.hooks)), c.error) << c.name;
    const auto folders = backup_folders(destination);
    ASSERT_EQ(folders.size(), 1u) << c.name;
    EXPECT_TRUE(fs::exists(folders[0] / "BACKUP_INCOMPLETE.txt")) << c.name;
    EXPECT_FALSE(fs::exists(folders[0] / "BACKUP_COMPLETE.txt")) << c.name;
  }
}

// Takes are copied several at once; the error is still the one that copying them one
// after the other would have met first: here the first take reads back different
// (held until the listing has failed on the last take, which vanished).
TEST_F(RecordingBackup, GivesTheFailureOfTheEarliestTake) {
  constexpr std::size_t kTakes = 9;
  // Together with take.wav from the fixture, t1 to t8 make nine takes.
  for (std::size_t i = 1; i < kTakes; ++i) write_text(audio / ("t" + std::to_string(i) + ".wav"), take_bytes(100'000, 2));
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<fs::path> listed;
  bool last_removed = false;
  BackupHooks hooks;
  hooks.before_copy = [&](const fs::path& path) {
    // The listing and the copying run on different threads, and both hooks use `listed` and
    // `last_removed`.
    const std::lock_guard lock(mutex);
    listed.push_back(path.filename());
    if (listed.size() < kTakes) return;
    // The ninth take disappears just before it is used, so the later failure is certain to exist
    // before the first take is allowed to fail.
    fs::remove(path);
    last_removed = true;
    changed.notify_all();
  };
  hooks.before_read_back = [&](const fs::path& path) {
    std::unique_lock lock(mutex);
    // Directory order is not fixed, so the first take is whichever one the listing reported first.
    // The list can still be empty when the marker file is read back.
    if (listed.empty() || path.filename() != listed.front()) return;
    // Bounded only so that copying one take at a time would end the test, not hang it.
    changed.wait_for(lock, std::chrono::seconds(60), [&] { return last_removed; });
    // The extra byte makes the first take fail its verification. The wait before it gives up the
    // lock, without which before_copy could not record the remaining takes.
    std::ofstream(path, std::ios::binary | std::ios::app) << "!";
  };

  // By now two errors exist, "No such file or directory" from the ninth take and this one. The
  // earlier take wins although it failed later.
  EXPECT_EQ(error_of(backup(hooks)), "backup_verification_failed");
  EXPECT_EQ(listed.size(), kTakes);
  single_incomplete_backup();
}

// The replacement is a new file with a new modification time but equal bytes, so the check for a
// changed library has to go by content.
TEST_F(RecordingBackup, ALibraryReplacedWithTheSameBytesIsNoChange) {
  const auto folder = backup(before_copy([&](const fs::path&) {
    ASSERT_TRUE(write_file_atomic(data / "library.json", kLibrary));
  }));
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(fs::exists(*folder / "BACKUP_COMPLETE.txt"));
}

TEST_F(RecordingBackup, EachBackupGetsANewFolder) {
  const auto first = backup();
  const auto second = backup();
  ASSERT_TRUE(first) << first.error();
  ASSERT_TRUE(second) << second.error();
  EXPECT_NE(*first, *second);
  // The names differ but the contents do not: nothing in a backup depends on when it ran or what
  // its folder is called.
  EXPECT_EQ(tree(*first), tree(*second));
  EXPECT_EQ(backup_folders(destination).size(), 2u);
}

TEST_F(RecordingBackup, NeverWritesOverSomethingThatExists) {
  const fs::path existing_file = destination / "existing.txt";
  write_text(existing_file, "keep");
  // The file must be created exclusively; opening it in the usual way would truncate "keep" before
  // any error could be given.
  EXPECT_EQ(error_of(write_verified_file(existing_file, "new")), "File exists (os error 17)");
  EXPECT_EQ(read_text(existing_file), "keep");

  const fs::path existing_folder = destination / "existing";
  fs::create_directory(existing_folder);
  // Even an empty folder is refused, because copy_verified() creates its target itself.
  EXPECT_EQ(error_of(copy_verified(audio, existing_folder)), "File exists (os error 17)");
  EXPECT_TRUE(fs::is_empty(existing_folder));
}

// A stop anywhere before the backup is complete: the folder it made goes with
// everything in it, links put there included (never followed), and nothing else
// changes, not even an earlier backup folder of the same naming.
TEST_F(RecordingBackup, AStoppedBackupRemovesTheFolderItMadeAndNothingElse) {
  // Three takes of several chunks: fewer than the files that are copied at once.
  write_text(audio / "second.wav", take_bytes(200'000, 2));
  fs::create_directory(audio / "trash");
  write_text(audio / "trash" / "third.wav", take_bytes(200'000, 3));
  const fs::path outside = temp.path() / "outside";
  fs::create_directories(outside / "inner");
  write_text(outside / "private.wav", "private");
  write_text(outside / "inner" / "deep.wav", "deep");
  const fs::path earlier = destination / "Tonwick-backup-earlier";
  fs::create_directory(earlier);
  write_text(earlier / "BACKUP_INCOMPLETE.txt", kIncompleteText);
  write_text(destination / "notes.txt", "kept");
  // Finds the folder of the current run by leaving out the two entries that were there before; an
  // empty path means that none is left.
  const auto made_by_this_run = [&] {
    for (const fs::path& folder : backup_folders(destination)) {
      if (folder != earlier && folder.filename() != "notes.txt") return folder;
    }
    return fs::path();
  };
  // The hook refers to `stop`, which lives for one round of the loop below, so a set of hooks
  // serves a single run.
  const auto on_file = [](std::string_view name, std::stop_source& stop) {
    return [name, &stop](const fs::path& path) {
      if (path.filename() == name) stop.request_stop();
    };
  };

  struct Case {
    std::string name;
    std::function<BackupHooks(std::stop_source&)> hooks;
  };
  // The cases follow a run from before its first step to the completion note, which is read back
  // under the name .backup-verified.tmp. A stop at the last of these points must still remove
  // everything.
  const Case cases[] = {
      {"before the start", [](std::stop_source& stop) { stop.request_stop(); return BackupHooks{}; }},
      {"while the takes are listed",
       [](std::stop_source& stop) { return before_copy([&stop](const fs::path&) { stop.request_stop(); }); }},
      {"while every take is half copied",
       [](std::stop_source& stop) { return stop_when_every_take_is_half_copied(stop, 3); }},
      {"while a take is read back",
       [&](std::stop_source& stop) { return before_read_back(on_file("second.wav", stop)); }},
      {"while the marker is read back",
       [&](std::stop_source& stop) { return before_read_back(on_file("BACKUP_INCOMPLETE.txt", stop)); }},
      {"while the library copy is read back",
       [&](std::stop_source& stop) { return before_read_back(on_file("library.json", stop)); }},
      {"while the completion note is read back",
       [&](std::stop_source& stop) { return before_read_back(on_file(".backup-verified.tmp", stop)); }},
      {"after links were put into its folder",
       [&](std::stop_source& stop) {
         return before_copy([&](const fs::path&) {
           // When a take is about to be copied, the backup folder and its audio folder already
           // exist, so links can be planted in both.
           const fs::path folder = made_by_this_run();
           fs::create_directory_symlink(outside, folder / "audio" / "linked-folder");
           fs::create_symlink(outside / "private.wav", folder / "linked.wav");
           // The stop comes with the first take; a second call would throw, because the links are
           // already there.
           stop.request_stop();
         });
       }},
  };
  // The snapshot covers the data, `outside` and the earlier backup. Removal that followed a
  // planted link would delete private.wav or deep.wav and change the tree.
  const auto before = tree(temp.path());
  for (const Case& c : cases) {
    // A stop source cannot be reset once triggered, so each case needs its own.
    std::stop_source stop;
    EXPECT_EQ(error_of(backup_recordings_blocking(data, destination, c.hooks(stop), stop.get_token())),
              kWorkAbandoned)
        << c.name;
    EXPECT_EQ(tree(temp.path()), before) << c.name;
    // Clears what a failed case left behind, so that it does not fail the following ones as well.
    if (const fs::path left = made_by_this_run(); !left.empty()) fs::remove_all(left);
  }
}

// Calls the building blocks directly, without the surrounding backup that would remove its folder
// anyway, so each must clean up after itself.
TEST_F(RecordingBackup, ItsStepsLeaveNothingWhenStopped) {
  const fs::path target = destination / "copy";
  struct Case {
    std::string name;
    std::function<std::expected<void, std::string>(std::stop_source&)> run;
  };
  const Case cases[] = {
      {"a verified file, stopped before the start",
       [&](std::stop_source& stop) {
         stop.request_stop();
         return write_verified_file(target, "bytes", {}, stop.get_token());
       }},
      {"a verified copy, stopped before the start",
       [&](std::stop_source& stop) {
         stop.request_stop();
         return copy_verified(audio, target, {}, stop.get_token());
       }},
      {"a verified copy, stopped while the takes are listed",
       [&](std::stop_source& stop) {
         return copy_verified(audio, target, before_copy([&](const fs::path&) { stop.request_stop(); }),
                              stop.get_token());
       }},
      {"a verified copy, stopped in the middle of a take",
       [&](std::stop_source& stop) {
         // The audio folder holds a single take here, so one take that has reached its first chunk
         // is enough to trigger the stop.
         return copy_verified(audio, target, stop_when_every_take_is_half_copied(stop, 1), stop.get_token());
       }},
  };
  for (const Case& c : cases) {
    std::stop_source stop;
    EXPECT_EQ(error_of(c.run(stop)), kWorkAbandoned) << c.name;
    // The target itself has to be gone too, not merely emptied.
    EXPECT_TRUE(fs::is_empty(destination)) << c.name;
    fs::remove_all(target);
  }
}

}  // namespace
}  // namespace tonwick
