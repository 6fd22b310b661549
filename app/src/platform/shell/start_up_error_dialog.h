#pragma once

// A native error dialog for a start-up that cannot go on: shown while the main
// loop runs, so that the program still ends in order on SIGTERM and SIGINT
// while it waits for the user.

#include <functional>
#include <string_view>

typedef struct _GtkWidget GtkWidget;

namespace tonwick {

class StartUpErrorDialog {
 public:
  // Shows a modal error dialog with `title` and `details` at once; `closed`
  // runs once when the user closes it (its button, Escape or the window
  // manager). Main thread only.
  StartUpErrorDialog(std::string_view title, std::string_view details, std::function<void()> closed);
  // Takes the dialog down, without calling `closed`. Main thread only.
  ~StartUpErrorDialog();
  StartUpErrorDialog(const StartUpErrorDialog&) = delete;
  StartUpErrorDialog& operator=(const StartUpErrorDialog&) = delete;

 private:
  static void on_response(GtkWidget* dialog, int response, StartUpErrorDialog* self);

  GtkWidget* dialog_;
  std::function<void()> closed_;
};

}  // namespace tonwick
