#pragma once

#include "platform/opener/opener.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

// The full path of an installed program with that name, or nothing.
using ProgramLocator = std::function<std::optional<std::string>(std::string_view program)>;

// The argument vector (the program's full path first) that opens `page` in
// the first installed of GNOME Settings, KDE System Settings (Plasma 6, then
// Plasma 5) and PulseAudio Volume Control; nothing when none is installed.
std::optional<std::vector<std::string>> settings_command(SettingsPage page, const ProgramLocator& locate);

}  // namespace tonwick
