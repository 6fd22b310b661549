// The GIO opener against a desktop made for the test: a temporary XDG data
// and configuration home in which a small script is the default handler for
// folders, no session bus, and a PATH that holds only scripts of the test.

#include "platform/opener/gio_opener.h"

#include "test_support/eventually.h"
#include "test_support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

std::string read_text(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A script that appends each of its arguments, one per line, to `log`.
void write_recorder_script(const fs::path& script, const fs::path& log) {
  write_text(script, "#!/bin/sh\nfor argument in \"$@\"; do printf '%s\\n' \"$argument\"; done >> '" + log.string() +
                         "'\n");
  fs::permissions(script, fs::perms::owner_all);
}

// GLib reads the XDG folders once per process, so they are set before any
// test runs and serve every test of this program.
class TestDesktop : public ::testing::Environment {
 public:
  void SetUp() override {
    const fs::path data = folder_.path() / "data";
    const fs::path config = folder_.path() / "config";
    fs::create_directories(data / "applications");
    fs::create_directories(config);
    write_recorder_script(folder_.path() / "folder-handler", handler_log());
    write_text(data / "applications" / "tonwick-test-folders.desktop",
               "[Desktop Entry]\nType=Application\nName=Test folders\nExec=" +
                   (folder_.path() / "folder-handler").string() + " %F\nMimeType=inode/directory;\nNoDisplay=true\n");
    write_text(config / "mimeapps.list", "[Default Applications]\ninode/directory=tonwick-test-folders.desktop\n");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    setenv("XDG_DATA_DIRS", data.c_str(), 1);
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    setenv("XDG_CONFIG_DIRS", config.c_str(), 1);
    unsetenv("XDG_CURRENT_DESKTOP");
    setenv("GIO_USE_VFS", "local", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder_.path() / "no-bus").string()).c_str(), 1);
  }

  static fs::path handler_log() { return folder().path() / "folder-handler.log"; }
  static const TempFolder& folder() { return folder_; }

 private:
  inline static TempFolder folder_;
};

const auto* const kTestDesktop = ::testing::AddGlobalTestEnvironment(new TestDesktop);

class GioOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::remove(TestDesktop::handler_log()); }

  // True once the folder handler was given `folder`. GIO hands it the path
  // that it reads back from our URI, so a URI spliced together from the path
  // (a space, "#" or a non-ASCII letter unescaped) would not arrive intact.
  static bool handler_got(const fs::path& folder) {
    return eventually([&] { return read_text(TestDesktop::handler_log()) == folder.string() + "\n"; });
  }

  GioOpener opener_;
  inline static TempFolder root_;
};

TEST_F(GioOpenerTest, OpensAFolderWithTheDefaultHandler) {
  const fs::path folder = root_.path() / "my takes ü #2";
  fs::create_directories(folder);
  ASSERT_TRUE(opener_.open(folder));
  EXPECT_TRUE(handler_got(folder));
}

TEST_F(GioOpenerTest, AMissingFolderFails) {
  const auto opened = opener_.open(root_.path() / "missing");
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("No such file or directory"), std::string::npos) << opened.error();
}

TEST_F(GioOpenerTest, RevealWithoutAFileManagerOpensTheFolder) {
  const fs::path folder = root_.path() / "reveal %41 here";
  fs::create_directories(folder);
  write_text(folder / "take.wav", "RIFF");
  ASSERT_TRUE(opener_.reveal(folder / "take.wav"));
  EXPECT_TRUE(handler_got(folder));
}

// PATH holds only a folder of the test's scripts for the duration of a test.
class SettingsPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    fs::create_directories(bin());
    setenv("PATH", bin().c_str(), 1);
  }
  void TearDown() override { setenv("PATH", saved_path_.c_str(), 1); }

  fs::path bin() const { return folder_.path() / "bin"; }
  fs::path log() const { return folder_.path() / "settings.log"; }
  void install(const std::string& program) { write_recorder_script(bin() / program, log()); }
  bool started_with(const std::string& text) {
    return eventually([&] { return read_text(log()) == text; });
  }

  GioOpener opener_;

 private:
  TempFolder folder_;
  std::string saved_path_;
};

TEST_F(SettingsPrograms, StartsTheFirstInstalledProgram) {
  install("pavucontrol");
  ASSERT_TRUE(opener_.open_settings(SettingsPage::microphone));
  EXPECT_TRUE(started_with("--tab=4\n"));

  install("gnome-control-center");
  ASSERT_TRUE(opener_.open_settings(SettingsPage::sound));
  EXPECT_TRUE(started_with("--tab=4\nsound\n"));
}

TEST_F(SettingsPrograms, NoneInstalled) {
  EXPECT_EQ(opener_.open_settings(SettingsPage::sound).error(),
            "settings_unavailable: no sound settings program is installed (GNOME Settings, KDE System Settings or "
            "PulseAudio Volume Control)");
}

}  // namespace
}  // namespace tonwick
