#include "platform/updater/update_leftovers.h"

#include "platform/updater/program_folder.h"
#include "test_support/temp_folder.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>

namespace tonwick {
namespace {

void write(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
}

// What killed downloads and installs left beside the program folder, among
// things of other names, other owners, links and folders still in use.
TEST(UpdateLeftovers, TheStartUpSweepRemovesOnlyTheUpdatersOwnUnusedFolders) {
  const TempFolder folder;
  const std::filesystem::path lib = folder.path() / "lib";
  const std::filesystem::path program_folder = lib / "tonwick";
  lay_down(program_folder, program_entries("0.7.0"));
  const std::map<std::string, std::string> program = folder_snapshot(program_folder);
  const std::filesystem::path outside = folder.path() / "outside";
  write(outside / "keep", "keep");

  // Removed: a killed download, a killed install (with a link out of it), the report of an update put back.
  write(lib / ".tonwick.update-Ab12Cd" / "package", std::string(1 << 16, 'p'));
  std::filesystem::create_directories(lib / ".tonwick.update-Ab12Cd" / "program");
  lay_down(lib / ".tonwick.update-Ef34Gh" / "program", program_entries("0.8.0"));
  write(lib / ".tonwick.update-Ef34Gh" / "program" / "share" / "deep" / "file", "x");
  std::filesystem::create_directory_symlink(outside, lib / ".tonwick.update-Ef34Gh" / "program" / "out");
  write(lib / ".tonwick.update-Fa1led" / "failed", "0.8.0\nthe new version ended before it showed its window\n");
  // Left: a link of the updater's naming, a trial that waits, names of another form.
  std::filesystem::create_directory_symlink(outside, lib / ".tonwick.update-L1nked");
  write(lib / ".tonwick.update-Tr1al0" / "trial", "0.8.0");
  for (const char* other : {".tonwick.update-toolong", ".tonwick.update-Ab1", ".other.update-Ab12Cd",
                            "tonwick.update-Ab12Cd", ".tonwick.update-Ab_2Cd"}) {
    write(lib / other / "package", "p");
  }
  std::vector<std::string> left = {".other.update-Ab12Cd", ".tonwick.update-Ab1", ".tonwick.update-Ab_2Cd",
                                   ".tonwick.update-L1nked", ".tonwick.update-Tr1al0", ".tonwick.update-toolong",
                                   "tonwick", "tonwick.update-Ab12Cd"};
  // Left: another user's folder (only root can make one).
  if (::geteuid() == 0) {
    write(lib / ".tonwick.update-Othr01" / "package", "p");
    std::filesystem::path foreign = lib / ".tonwick.update-Othr01";
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    left.push_back(".tonwick.update-Othr01");
  }
  // Left: the folder of an install that runs now (in another instance).
  const FolderRenamer renamer;
  const auto running = UpdateStaging::create(program_folder, renamer);
  ASSERT_TRUE(running) << running.error();
  left.push_back(running->new_program_folder().parent_path().filename());
  std::ranges::sort(left);

  const auto failed = sweep_update_leftovers(program_folder);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->version, "0.8.0");
  EXPECT_EQ(failed->reason, "the new version ended before it showed its window");
  EXPECT_EQ(names_in(lib), left);
  EXPECT_EQ(folder_snapshot(program_folder), program);
  EXPECT_EQ(names_in(outside), std::vector<std::string>{"keep"});
  EXPECT_EQ(folder_snapshot(lib / ".tonwick.update-Tr1al0").size(), 1u);
}

}  // namespace
}  // namespace tonwick
