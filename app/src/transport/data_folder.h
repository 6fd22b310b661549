#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tonwick {

// One environment variable's value, or nothing when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The data folder that both programs share: "Tonwick" under $LOCALAPPDATA when
// that is set (even to the empty text), else under $XDG_DATA_HOME when that is
// an absolute path, else under $HOME/.local/share, else under the working
// folder. Looks at nothing but the environment and creates nothing.
std::filesystem::path data_dir();
std::filesystem::path data_dir_from(const EnvironmentLookup& environment);

}  // namespace tonwick
