#pragma once

// Native file dialogs: the one interface through which the program asks the
// user for a file. Backends: the desktop shell's (GtkFileChooserNative, shown
// on the GTK main thread) and fake_dialogs.cpp (scripted, for tests).
//
// Contract for every backend:
// - A call blocks the calling thread until the user has chosen or cancelled.
//   The caller is a worker thread that may hold the application lock; the
//   backend must therefore never need that lock, and must not show the dialog
//   on the calling thread when that thread is not the one that runs windows.
// - A file dialog has exactly one filter, shown under `name`, that lets through
//   files whose extension is one of `extensions` (without the dot, any letter
//   case). No title, start folder or owner window is set.
// - The folder picker has no title and no filter; it picks one existing folder,
//   starts in `start_folder` when given, and is modal to the window "main".
// - The answer is the chosen path, nothing (std::nullopt) when the user
//   cancelled, or an error text when no dialog could be shown.
// - dismiss_all() closes the dialogs on screen as if the user had cancelled
//   them (the program is about to end); later dialogs are shown as usual.
//   It is called where the backend shows its dialogs (the main thread).

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;

  bool operator==(const FileFilter&) const = default;
};

using DialogAnswer = std::expected<std::optional<std::filesystem::path>, std::string>;

class Dialogs {
 public:
  virtual ~Dialogs() = default;

  // Asks for one existing file to open.
  virtual DialogAnswer open_file(const FileFilter& filter) = 0;
  // Asks where to save a file, proposing `proposed_name` in the name field.
  virtual DialogAnswer save_file(const FileFilter& filter, std::string_view proposed_name) = 0;
  // Asks for one existing folder.
  virtual DialogAnswer pick_folder(const std::optional<std::filesystem::path>& start_folder) = 0;
  // Cancels the dialogs on screen.
  virtual void dismiss_all() = 0;
};

}  // namespace tonwick
