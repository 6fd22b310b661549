/*
 * Packs lists of entries into real archives, unpacks them and checks both what arrives and what is
 * refused. The unpack helper writes the package, makes the target folder and runs the unpacker.
 * The parameterized test adds hostile entries to an ordinary program's, expects one exact error
 * and then looks for stray files outside the target.
 */
#include "platform/updater/package_unpack.h"

#include "test_support/temp_folder.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace tonwick {
namespace {

class PackageUnpackTest : public ::testing::Test {
 protected:
  std::expected<void, std::string> unpack(const std::vector<PackageEntry>& entries) {
    write_package(package_, entries);
    std::filesystem::create_directories(target_);
    return unpack_package(package_, target_);
  }

  // The two paths below are built from this folder, and members are initialized in the order of
  // their declaration, so it must stay first.
  TempFolder folder_;
  std::filesystem::path package_ = folder_.path() / "package.tar.gz";
  std::filesystem::path target_ = folder_.path() / "new" / "program";
};

TEST_F(PackageUnpackTest, UnpacksFilesFoldersAndLinksThatStayInside) {
  std::vector<PackageEntry> entries = program_entries("0.8.0");
  entries.push_back({.name = "./share/", .kind = EntryKind::folder, .mode = 0755});
  entries.push_back({.name = "share/notes.txt", .content = "notes"});
  // A link's target is read from the link's own folder: from share/, "../tonwick-codecs.so" lands
  // in the top folder of the target, still inside.
  entries.push_back({.name = "share/codecs", .kind = EntryKind::symlink, .content = "../tonwick-codecs.so"});
  entries.push_back({.name = "setuid", .content = "x", .mode = 04755});
  ASSERT_TRUE(unpack(entries));
  EXPECT_EQ(std::filesystem::read_symlink(target_ / "share" / "codecs"), "../tonwick-codecs.so");
  const auto snapshot = folder_snapshot(target_);
  // The number is the decimal st_mode, type and permissions together: 0100644 gives "33188:notes".
  EXPECT_EQ(snapshot.at("share/notes.txt"), std::to_string(S_IFREG | 0644) + ":notes");
  EXPECT_EQ(snapshot.at("Tonwick"), std::to_string(S_IFREG | 0755) + ":#!/bin/sh\necho Tonwick 0.8.0\n");
  // Packed as 04755, it must arrive as 0755, without the setuid bit.
  EXPECT_EQ(snapshot.at("setuid"), std::to_string(S_IFREG | 0755) + ":x");
}

struct HostileCase {
  std::string name;
  std::vector<PackageEntry> entries;
  std::string error;
};

class HostilePackageTest : public PackageUnpackTest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(HostilePackageTest, IsRefusedAndWritesNothingOutside) {
  std::vector<PackageEntry> entries = program_entries("0.8.0");
  // The hostile entries come last, so the ordinary ones are there to collide with: "./Tonwick"
  // repeats "Tonwick", and the hard link names a file packed before it.
  entries.insert(entries.end(), GetParam().entries.begin(), GetParam().entries.end());
  const auto unpacked = unpack(entries);
  ASSERT_FALSE(unpacked);
  EXPECT_EQ(unpacked.error(), GetParam().error);
  // Nothing beside the package and the folder it was unpacked into.
  std::vector<std::string> outside;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder_.path())) {
    // The target and what lies under it are skipped by path prefix; its parent "new" is shorter
    // than the prefix and so stays in the list.
    if (!entry.path().string().starts_with(target_.string())) {
      outside.push_back(std::filesystem::relative(entry.path(), folder_.path()).string());
    }
  }
  std::ranges::sort(outside);
  EXPECT_EQ(outside, (std::vector<std::string>{"new", "package.tar.gz"}));
}

// Links are judged from where they stand: "a/b" to "../../x" climbs from a/ to the top folder and
// then one above it. The name "share/../../x" likewise goes down one level and up two. Case names
// become test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Refused, HostilePackageTest,
    ::testing::Values(
        HostileCase{"dot_dot", {{.name = "../x", .content = "x"}},
                    "the package is refused: \"../x\" leads out of the folder"},
        HostileCase{"dot_dot_inside", {{.name = "share/../../x", .content = "x"}},
                    "the package is refused: \"share/../../x\" leads out of the folder"},
        HostileCase{"absolute", {{.name = "/tmp/x", .content = "x"}},
                    "the package is refused: \"/tmp/x\" is an absolute path"},
        HostileCase{"escaping_link", {{.name = "out", .kind = EntryKind::symlink, .content = "../../x"}},
                    "the package is refused: \"out\" is a link that leads out of the folder"},
        HostileCase{"link_out_of_a_subfolder",
                    {{.name = "a/b", .kind = EntryKind::symlink, .content = "../../x"}},
                    "the package is refused: \"a/b\" is a link that leads out of the folder"},
        HostileCase{"absolute_link", {{.name = "etc", .kind = EntryKind::symlink, .content = "/etc"}},
                    "the package is refused: \"etc\" is a link that leads out of the folder"},
        HostileCase{"written_through_a_link",
                    {{.name = "share", .kind = EntryKind::symlink, .content = "."},
                     {.name = "share/x", .content = "x"}},
                    "the package is refused: \"share/x\" lies behind a link"},
        HostileCase{"hard_link", {{.name = "copy", .kind = EntryKind::hardlink, .content = "Tonwick"}},
                    "the package is refused: \"copy\" is a hard link"},
        HostileCase{"fifo", {{.name = "pipe", .kind = EntryKind::fifo}},
                    "the package is refused: \"pipe\" is no file, folder or link"},
        HostileCase{"twice", {{.name = "./Tonwick", .content = "again"}},
                    "the package is refused: \"./Tonwick\" is in the package twice"}),
    [](const ::testing::TestParamInfo<HostileCase>& info) { return info.param.name; });

TEST_F(PackageUnpackTest, RefusesWhatIsNoPackage) {
  // Written directly, because the fixture's unpack would put a valid archive here. The temporary
  // stream closes at the end of the statement, before the file is read.
  std::ofstream(package_) << "not a tar";
  std::filesystem::create_directories(target_);
  const auto unpacked = unpack_package(package_, target_);
  ASSERT_FALSE(unpacked);
  EXPECT_TRUE(unpacked.error().starts_with("cannot unpack the package: ")) << unpacked.error();
}

}  // namespace
}  // namespace tonwick
