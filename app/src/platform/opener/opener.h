#pragma once

// Opening places on the desktop: the one interface through which the program
// hands a folder, a file or a system settings page to another program.
// Backends: gio_opener.cpp (GIO and the session bus) and fake_opener.cpp
// (scripted, for tests).
//
// Contract for every backend:
// - Calls may come from any thread, one at a time or concurrently; none
//   needs a main loop. A call returns once the other program has been asked
//   or started; it never waits for that program to finish.
// - Paths go to other programs only as URIs built from the path, or as
//   separate arguments of a fixed argument vector: never through a shell or
//   a command line spliced together from text.
// - Failures are error texts meant for the user.

#include <expected>
#include <filesystem>
#include <string>

namespace tonwick {

enum class SettingsPage { sound, microphone };

class Opener {
 public:
  virtual ~Opener() = default;

  // Opens a folder or file with the desktop's default handler for it.
  virtual std::expected<void, std::string> open(const std::filesystem::path& path) = 0;
  // Shows `file` selected in the file manager; opens its folder when no file manager can select it.
  virtual std::expected<void, std::string> reveal(const std::filesystem::path& file) = 0;
  // Opens the desktop's sound settings, on the page for `page` where it has one.
  virtual std::expected<void, std::string> open_settings(SettingsPage page) = 0;
};

}  // namespace tonwick
