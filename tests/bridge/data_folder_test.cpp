/*
 * Checks where the data folder lands for a given environment, first through data_dir_from with a
 * map in place of the real variables, then through data_dir with LOCALAPPDATA set in the process
 * itself.
 */
#include "transport/data_folder.h"

#include <gtest/gtest.h>

#include <map>

namespace tonwick {
namespace {

struct DataFolderCase {
  const char* name;
  std::map<std::string, std::string> environment;
  // Paths compare element by element without touching the disk, so "Tonwick" and "./Tonwick" are
  // different results here.
  std::filesystem::path folder;
};

TEST(DataFolderTest, FollowsTheEnvironment) {
  const std::vector<DataFolderCase> cases = {
      {"LOCALAPPDATA wins", {{"LOCALAPPDATA", "/l"}, {"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/l/Tonwick"},
      {"empty LOCALAPPDATA is the working folder", {{"LOCALAPPDATA", ""}, {"HOME", "/h"}}, "Tonwick"},
      {"LOCALAPPDATA need not exist", {{"LOCALAPPDATA", "/no/such/folder"}}, "/no/such/folder/Tonwick"},
      {"XDG_DATA_HOME", {{"XDG_DATA_HOME", "/x"}, {"HOME", "/h"}}, "/x/Tonwick"},
      {"relative XDG_DATA_HOME is ignored", {{"XDG_DATA_HOME", "x"}, {"HOME", "/h"}}, "/h/.local/share/Tonwick"},
      {"empty XDG_DATA_HOME is ignored", {{"XDG_DATA_HOME", ""}, {"HOME", "/h"}}, "/h/.local/share/Tonwick"},
      {"HOME", {{"HOME", "/h"}}, "/h/.local/share/Tonwick"},
      {"nothing set", {}, "./Tonwick"},
      {"empty HOME", {{"HOME", ""}}, "./Tonwick"},
  };
  for (const auto& c : cases) {
    const auto folder = data_dir_from([&](std::string_view name) -> std::optional<std::string> {
      const auto found = c.environment.find(std::string(name));
      // Unset and empty must stay apart: an empty LOCALAPPDATA still wins over HOME, while an
      // empty HOME counts as none.
      if (found == c.environment.end()) return std::nullopt;
      return found->second;
    });
    EXPECT_EQ(folder, c.folder) << c.name;
  }
}

TEST(DataFolderTest, ReadsTheProcessEnvironment) {
  const char* saved = std::getenv("LOCALAPPDATA");
  // Copied before setenv, which may invalidate the pointer getenv returned. nullopt records that
  // the variable was unset, so that it is removed again below.
  const std::optional<std::string> previous = saved ? std::optional<std::string>(saved) : std::nullopt;
  ::setenv("LOCALAPPDATA", "/from/env", 1);
  // EXPECT and not ASSERT, as a failure must not return before the variable is put back.
  EXPECT_EQ(data_dir(), "/from/env/Tonwick");
  if (previous) {
    ::setenv("LOCALAPPDATA", previous->c_str(), 1);
  } else {
    ::unsetenv("LOCALAPPDATA");
  }
}

}  // namespace
}  // namespace tonwick
