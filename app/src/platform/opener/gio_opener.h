#pragma once

#include "platform/opener/opener.h"

namespace tonwick {

// The desktop's own handlers through GIO: the default application for a
// folder or file (its "file://" URI, built by GFile), the file manager's
// org.freedesktop.FileManager1 interface on the session bus for revealing a
// file, and the first installed sound settings program (settings_command.h),
// started directly with a fixed argument vector.
class GioOpener final : public Opener {
 public:
  std::expected<void, std::string> open(const std::filesystem::path& path) override;
  std::expected<void, std::string> reveal(const std::filesystem::path& file) override;
  std::expected<void, std::string> open_settings(SettingsPage page) override;
};

}  // namespace tonwick
