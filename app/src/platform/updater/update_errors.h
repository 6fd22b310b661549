#pragma once

// The updater's error texts begin with one of these codes, followed by ": " and
// the technical detail where there is one; the web UI words each code in the
// window's language and shows the detail after it.

#include <string>
#include <string_view>

namespace tonwick {

inline constexpr std::string_view kUpdateServerUnset = "update_server_unset";
inline constexpr std::string_view kUpdateReadOnly = "update_read_only";
inline constexpr std::string_view kUpdateCheckFailed = "update_check_failed";
inline constexpr std::string_view kUpdateDownloadFailed = "update_download_failed";
inline constexpr std::string_view kUpdateRefused = "update_refused";
inline constexpr std::string_view kUpdateInstallFailed = "update_install_failed";
inline constexpr std::string_view kUpdateRolledBack = "update_rolled_back";

inline std::string update_error(std::string_view code, std::string_view detail) {
  return std::string(code) + ": " + std::string(detail);
}

}  // namespace tonwick
