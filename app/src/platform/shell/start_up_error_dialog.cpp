/*
 * Shows a GTK message dialog and passes its first response on to a callback; the signal carries a
 * plain pointer to the object, so the destructor disconnects it before the widget goes.
 */
#include "platform/shell/start_up_error_dialog.h"

#include <gtk/gtk.h>

#include <string>
#include <utility>

namespace tonwick {

StartUpErrorDialog::StartUpErrorDialog(std::string_view title, std::string_view details, std::function<void()> closed)
    : dialog_(gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                     std::string(title).c_str())),
      closed_(std::move(closed)) {
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog_), "%s", std::string(details).c_str());
  gtk_window_set_title(GTK_WINDOW(dialog_), "Tonwick");
  g_signal_connect(dialog_, "response", G_CALLBACK(on_response), this);
  gtk_window_present(GTK_WINDOW(dialog_));
}

StartUpErrorDialog::~StartUpErrorDialog() {
  g_signal_handlers_disconnect_by_data(dialog_, this);
  gtk_widget_destroy(dialog_);
}

void StartUpErrorDialog::on_response(GtkWidget* dialog, int /*response*/, StartUpErrorDialog* self) {
  gtk_widget_hide(dialog);
  // Emptied before the call, so a second response finds nothing to run, and nothing of `self` is
  // used afterwards, in case the callback destroys it.
  if (auto closed = std::exchange(self->closed_, nullptr)) closed();
}

}  // namespace tonwick
