#include "platform/opener/settings_command.h"

#include <array>

namespace tonwick {
namespace {

struct SettingsProgram {
  std::string_view program;
  std::string_view sound_argument;
  std::string_view microphone_argument;
};

// GNOME's "microphone" panel holds the switch that lets applications use the
// microphone; KDE has no such page, so both pages open its audio module;
// PulseAudio Volume Control counts its tabs from 1 (3: output devices, 4: input devices).
constexpr std::array kSettingsPrograms = {
    SettingsProgram{"gnome-control-center", "sound", "microphone"},
    SettingsProgram{"systemsettings", "kcm_pulseaudio", "kcm_pulseaudio"},
    SettingsProgram{"systemsettings5", "kcm_pulseaudio", "kcm_pulseaudio"},
    SettingsProgram{"pavucontrol", "--tab=3", "--tab=4"},
};

}  // namespace

std::optional<std::vector<std::string>> settings_command(SettingsPage page, const ProgramLocator& locate) {
  for (const SettingsProgram& candidate : kSettingsPrograms) {
    const auto path = locate(candidate.program);
    if (!path) continue;
    const std::string_view argument =
        page == SettingsPage::sound ? candidate.sound_argument : candidate.microphone_argument;
    return std::vector<std::string>{*path, std::string(argument)};
  }
  return std::nullopt;
}

}  // namespace tonwick
