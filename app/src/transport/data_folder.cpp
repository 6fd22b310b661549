/*
 * Derives the data folder's path from environment variables, taking the first usable base in a
 * fixed order and appending one folder name. The lookup is passed in as a function, and data_dir
 * merely supplies the process's own environment.
 */
#include "transport/data_folder.h"

#include <cstdlib>

namespace tonwick {
namespace {

constexpr std::string_view kDataFolderName = "Tonwick";

std::filesystem::path data_base(const EnvironmentLookup& environment) {
  if (auto local = environment("LOCALAPPDATA")) return *local;
  // The XDG base directory rules: an empty or relative value counts as unset.
  if (auto xdg = environment("XDG_DATA_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) return *xdg;
  if (auto home = environment("HOME"); home && !home->empty()) {
    return std::filesystem::path(*home) / ".local" / "share";
  }
  return ".";
}

}  // namespace

std::filesystem::path data_dir_from(const EnvironmentLookup& environment) {
  return data_base(environment) / kDataFolderName;
}

std::filesystem::path data_dir() {
  return data_dir_from([](std::string_view name) -> std::optional<std::string> {
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    const char* value = std::getenv(std::string(name).c_str());
    // Unset and empty must stay distinct, because data_base accepts an empty LOCALAPPDATA but not
    // an empty HOME.
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

}  // namespace tonwick
