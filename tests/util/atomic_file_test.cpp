/*
 * Checks the atomic file writer from outside, by listing the folder and reading the target while
 * writes go on, together with read_file and atomic_write_target. The writer fills a temporary file
 * beside the target, named with a dot, the target's name, a dot and six letters or digits, and the
 * target shows the new content only when it is complete. atomic_write_target goes the other way,
 * from such a temporary name back to the target's name.
 */
#include "util/atomic_file.h"

#include "test_support/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <regex>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  // Sorted afterwards, as the iterator gives the entries in no fixed order.
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(WriteFileAtomic, CreatesAndReplacesLeavingNoTemporaryFile) {
  TempFolder folder;
  const fs::path target = folder.path() / "library.json";
  ASSERT_TRUE(write_file_atomic(target, "first"));
  ASSERT_TRUE(write_file_atomic(target, "second"));
  EXPECT_EQ(read_file(target).value(), "second");
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"library.json"});
}

TEST(WriteFileAtomic, FailureLeavesTargetAndFolderAsTheyWere) {
  TempFolder folder;
  const fs::path target = folder.path() / "library.json";
  fs::create_directory(target);  // a folder where the file should go
  const auto result = write_file_atomic(target, "bytes");
  ASSERT_FALSE(result);
  // A file cannot take the place of a folder. The listing below shows that the temporary file is
  // removed after a failure too.
  EXPECT_EQ(result.error(), "Is a directory (os error 21)");
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"library.json"});
}

TEST(WriteFileAtomic, MissingFolderGivesTheSystemText) {
  TempFolder folder;
  const auto result = write_file_atomic(folder.path() / "absent" / "file", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "No such file or directory (os error 2)");
}

TEST(WriteFileAtomic, TemporaryFileIsNamedBesideTheTarget) {
  TempFolder folder;
  const fs::path target = folder.path() / "library.json";
  // A read-only folder lets the name be seen only through the error; instead watch for it
  // with a concurrent lister while a large write is in flight.
  const std::string big(32 << 20, 'x');
  std::atomic<bool> done{false};
  // Filled by the lister alone and read only after the join, so it needs no lock.
  std::set<std::string> seen;
  std::jthread lister([&] {
    while (!done) {
      for (const auto& name : folder_entries(folder.path())) seen.insert(name);
    }
  });
  ASSERT_TRUE(write_file_atomic(target, big));
  done = true;
  lister.join();
  const std::regex temporary(R"(\.library\.json\.[A-Za-z0-9]{6})");
  for (const auto& name : seen) {
    EXPECT_TRUE(name == "library.json" || std::regex_match(name, temporary)) << name;
    if (name != "library.json") {
      // Ties the two halves together: a name the writer really used must lead back to its target.
      EXPECT_EQ(atomic_write_target(name), "library.json") << name;
    }
  }
}

TEST(AtomicWriteTarget, TakesExactlyTheWritersTemporaryNames) {
  // In ".library.json.aB3xZ9" the last six characters, the dot before them and the leading dot are
  // taken off, which leaves "library.json". The case with \xC3\xA9 is six bytes long after the
  // dot, but these two bytes are no ASCII letters or digits.
  const std::vector<std::pair<std::string, std::optional<std::string_view>>> cases = {
      {".library.json.aB3xZ9", "library.json"},
      {".status.json.000000", "status.json"},
      {".x.zzzzzz", "x"},
      {".a.b.c.ABCDEF", "a.b.c"},
      {"library.json.aB3xZ9", std::nullopt},    // no leading dot
      {".library.json.aB3xZ", std::nullopt},    // five characters
      {".library.json.aB3xZ90", std::nullopt},  // seven
      {".library.json.aB3-Z9", std::nullopt},   // not a letter or digit
      {".library.json.aB3\xC3\xA9Z", std::nullopt},
      {".library.jsonXaB3xZ9", std::nullopt},  // no dot before the suffix
      {"..aB3xZ9", std::nullopt},              // no target
      {".aB3xZ9", std::nullopt},
      {".library.json", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [name, target] : cases) EXPECT_EQ(atomic_write_target(name), target) << name;
}

TEST(WriteFileAtomic, ConcurrentReaderNeverSeesPartialContent) {
  // Flushing must make no difference to what a reader sees, so both settings have to pass.
  for (const bool sync_file : {true, false}) {
    SCOPED_TRACE(sync_file ? "flushed" : "not flushed");
    TempFolder folder;
    const fs::path target = folder.path() / "status.json";
    const AtomicWriteOptions options{.sync_file = sync_file};
    // Each content is one letter repeated, so a short or mixed read equals neither of them.
    const std::string a(1 << 20, 'a');
    const std::string b(1 << 20, 'b');
    // Written before the reader starts; from then on a missing file counts as a bad read.
    ASSERT_TRUE(write_file_atomic(target, a, options));
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    std::jthread reader([&] {
      while (!done) {
        const auto content = read_file(target);
        if (!content) {
          ++bad_reads;  // the file must always exist
          continue;
        }
        if (*content != a && *content != b) ++bad_reads;
      }
    });
    // Begins with `b` over the first `a` and alternates, so that every write changes the content.
    for (int i = 0; i < 40; ++i) ASSERT_TRUE(write_file_atomic(target, i % 2 ? a : b, options));
    done = true;
    reader.join();
    EXPECT_EQ(bad_reads.load(), 0);
    EXPECT_EQ(folder_entries(folder.path()), std::vector<std::string>{"status.json"});
  }
}

TEST(ReadFile, ReportsErrno) {
  TempFolder folder;
  // The error is the bare errno value here, not a text as with write_file_atomic.
  EXPECT_EQ(read_file(folder.path() / "missing").error(), ENOENT);
  EXPECT_EQ(read_file(folder.path()).error(), EISDIR);
}

}  // namespace
}  // namespace tonwick
