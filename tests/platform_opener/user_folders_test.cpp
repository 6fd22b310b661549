#include "platform/opener/user_folders.h"

#include "test_support/temp_folder.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace tonwick {
namespace {

// Points GLib at a user-dirs.dirs of the test's own, and back at the user's afterwards.
class UserFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* previous = std::getenv("XDG_CONFIG_HOME")) previous_config_home_ = previous;
    setenv("XDG_CONFIG_HOME", config_home_.path().c_str(), 1);
  }

  void TearDown() override {
    if (previous_config_home_) {
      setenv("XDG_CONFIG_HOME", previous_config_home_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    g_reload_user_special_dirs_cache();
  }

  void write_user_dirs(const std::string& lines) {
    std::ofstream(config_home_.path() / "user-dirs.dirs") << lines;
    g_reload_user_special_dirs_cache();
  }

  TempFolder config_home_;
  std::optional<std::string> previous_config_home_;
};

TEST_F(UserFoldersTest, TheDocumentsFolderIsTheOneTheDesktopNames) {
  write_user_dirs("XDG_DESKTOP_DIR=\"/srv/people/ana/Desktop\"\n"
                  "XDG_DOCUMENTS_DIR=\"/srv/people/ana/Dokumente\"\n");
  EXPECT_EQ(documents_folder(), std::filesystem::path("/srv/people/ana/Dokumente"));
}

// GLib keeps a folder it once knew when a reload no longer names it, so this
// runs in a fresh process of its own.
using UserFoldersDeathTest = UserFoldersTest;

TEST_F(UserFoldersDeathTest, NothingWhenTheDesktopNamesNoDocumentsFolder) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        write_user_dirs("XDG_MUSIC_DIR=\"/srv/people/ana/Musik\"\n");
        std::exit(documents_folder().has_value() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tonwick
