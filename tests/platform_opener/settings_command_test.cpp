/*
 * Checks which command line opens a sound settings page for a given set of installed programs. A
 * table pairs each set with the commands expected for the sound and the microphone page, and
 * programs() turns the set into the locator that settings_command() asks, so the result does not
 * depend on the machine.
 */
#include "platform/opener/settings_command.h"

#include <gtest/gtest.h>

#include <set>

namespace tonwick {
namespace {

using Command = std::optional<std::vector<std::string>>;

// Finds the programs of `installed` in /usr/bin.
ProgramLocator programs(std::set<std::string_view> installed) {
  // The locator owns the set, so it stays usable after programs() returns; the views inside point
  // at string literals.
  return [installed = std::move(installed)](std::string_view program) -> std::optional<std::string> {
    if (!installed.contains(program)) return std::nullopt;
    return "/usr/bin/" + std::string(program);
  };
}

TEST(SettingsCommand, TheFirstInstalledProgramOpensThePage) {
  struct Case {
    std::set<std::string_view> installed;
    Command sound;
    Command microphone;
  };
  // Each row drops the winner of an earlier one, which shows the order of preference. With
  // pavucontrol the page picks the tab, 3 for sound and 4 for microphone, while the KDE programs
  // get the same module for both.
  const Case cases[] = {
      {{"gnome-control-center", "systemsettings", "pavucontrol"},
       std::vector<std::string>{"/usr/bin/gnome-control-center", "sound"},
       std::vector<std::string>{"/usr/bin/gnome-control-center", "microphone"}},
      {{"systemsettings", "systemsettings5", "pavucontrol"},
       std::vector<std::string>{"/usr/bin/systemsettings", "kcm_pulseaudio"},
       std::vector<std::string>{"/usr/bin/systemsettings", "kcm_pulseaudio"}},
      {{"systemsettings5", "pavucontrol"},
       std::vector<std::string>{"/usr/bin/systemsettings5", "kcm_pulseaudio"},
       std::vector<std::string>{"/usr/bin/systemsettings5", "kcm_pulseaudio"}},
      {{"pavucontrol"},
       std::vector<std::string>{"/usr/bin/pavucontrol", "--tab=3"},
       std::vector<std::string>{"/usr/bin/pavucontrol", "--tab=4"}},
      {{}, std::nullopt, std::nullopt},
      {{"pulseaudio", "gnome-shell"}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::vector<std::string_view>(c.installed.begin(), c.installed.end())));
    EXPECT_EQ(settings_command(SettingsPage::sound, programs(c.installed)), c.sound);
    EXPECT_EQ(settings_command(SettingsPage::microphone, programs(c.installed)), c.microphone);
  }
}

}  // namespace
}  // namespace tonwick
