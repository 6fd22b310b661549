#pragma once

#include "platform/dialogs/dialogs.h"

#include <memory>
#include <set>

namespace tonwick {

class GtkDesktopShell;

// The file dialogs and the folder picker as GtkFileChooserNative (the desktop
// portal where there is one), shown on the shell's main thread without
// blocking it while the calling worker waits for the answer. Must not be
// called on the main thread itself, which would wait for itself.
class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(GtkDesktopShell& shell) : shell_(shell) {}
  // Closes the dialogs still shown, as close_all(). Main thread only.
  ~GtkDialogs() override;
  GtkDialogs(const GtkDialogs&) = delete;
  GtkDialogs& operator=(const GtkDialogs&) = delete;

  DialogAnswer open_file(const FileFilter& filter) override;
  DialogAnswer save_file(const FileFilter& filter, std::string_view proposed_name) override;
  DialogAnswer pick_folder(const std::optional<std::filesystem::path>& start_folder) override;
  // Closes the dialogs still shown, answering their callers as cancelled. Main thread only.
  void dismiss_all() override;

  // Closes the dialogs still shown, answering their callers with an error. Once
  // the shell has stopped, every later dialog is refused at once, so workers that
  // are still running when the program ends get their answers. Main thread only.
  void close_all();

 private:
  struct Request;
  struct Shown;
  DialogAnswer ask(Request request);
  void close_shown(const DialogAnswer& answer);
  void show(const Request& request, std::shared_ptr<void> answer);
  static void on_response(void* dialog, int response, Shown* shown);

  GtkDesktopShell& shell_;
  std::set<Shown*> shown_;  // main thread only
};

// A glob that matches `extension` in any letter case: "wav" -> "*.[wW][aA][vV]".
std::string any_case_pattern(std::string_view extension);

}  // namespace tonwick
