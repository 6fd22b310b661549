/*
 * Shows GTK's native file choosers on the main thread while a worker thread blocks for the answer.
 * Each public request becomes a Request that ask() posts to the main thread, where show() builds
 * the chooser and enters a Shown in shown_. Either the user's response or close_shown() then sends
 * the answer through the one-shot sender and frees that entry. Since shown_ is touched on the main
 * thread alone, it needs no lock.
 */
#include "platform/shell/gtk_dialogs.h"

#include "platform/shell/gtk_desktop_shell.h"
#include "platform/shell/main_thread.h"
#include "util/one_shot.h"

#include <gtk/gtk.h>

#include <cctype>
#include <memory>
#include <utility>

namespace tonwick {

using AnswerSender = OneShot<DialogAnswer>::Sender;

// A dialog on screen and the caller waiting for it.
struct GtkDialogs::Shown {
  GtkDialogs* owner;
  // A reference owned by this entry; whoever removes the entry from shown_ must also unref it and
  // delete the entry.
  GtkFileChooserNative* dialog;
  AnswerSender answer;
};

struct GtkDialogs::Request {
  GtkFileChooserAction action = GTK_FILE_CHOOSER_ACTION_OPEN;
  std::optional<FileFilter> filter = {};
  std::string proposed_name = {};
  std::optional<std::filesystem::path> start_folder = {};
  // Ties the chooser to the "main" window, if that exists when the chooser is built.
  bool modal_to_main = false;
};

namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};

// The returned filter has a floating reference, which the chooser takes over when the filter is
// added to it.
GtkFileFilter* make_filter(const FileFilter& filter) {
  GtkFileFilter* gtk_filter = gtk_file_filter_new();
  gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
  for (const std::string& extension : filter.extensions) {
    gtk_file_filter_add_pattern(gtk_filter, any_case_pattern(extension).c_str());
  }
  return gtk_filter;
}

}  // namespace

// Letters become a pair in brackets and other characters stay as they are, so "mp3" gives
// "*.[mM][pP]3".
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (const char c : extension) {
    // The character functions are undefined for negative values, which a plain char may hold for
    // non-ASCII bytes.
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalpha(byte) != 0) {
      pattern.append({'[', static_cast<char>(std::tolower(byte)), static_cast<char>(std::toupper(byte)), ']'});
    } else if (c == '*' || c == '?' || c == '[' || c == ']') {
      // Inside brackets a glob character stands for itself: "*" becomes "[*]".
      pattern.append({'[', c, ']'});
    } else {
      pattern += c;
    }
  }
  return pattern;
}

GtkDialogs::~GtkDialogs() { close_all(); }

void GtkDialogs::close_all() { close_shown(std::unexpected(std::string("the dialog was closed"))); }

void GtkDialogs::dismiss_all() { close_shown(DialogAnswer(std::nullopt)); }

void GtkDialogs::close_shown(const DialogAnswer& answer) {
  // Emptying the set first means the loop walks a private copy, and no entry about to be deleted
  // can still be found in shown_.
  for (Shown* shown : std::exchange(shown_, {})) {
    shown->answer.send(DialogAnswer(answer));
    gtk_native_dialog_destroy(GTK_NATIVE_DIALOG(shown->dialog));
    // Destroying a native dialog does not release the caller's reference, so that is dropped
    // separately.
    g_object_unref(shown->dialog);
    delete shown;
  }
}

void GtkDialogs::on_response(void* dialog, int response, Shown* shown) {
  std::optional<std::filesystem::path> chosen;
  // Any other response, or an accepted choice without a local path, leaves `chosen` empty, which
  // the caller reads as cancelled.
  if (response == GTK_RESPONSE_ACCEPT) {
    const std::unique_ptr<gchar, GFreeDeleter> path(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
    if (path) chosen = std::filesystem::path(path.get());
  }
  shown->answer.send(DialogAnswer(std::move(chosen)));
  // The entry leaves the set before it is deleted, so close_shown() cannot meet it again.
  shown->owner->shown_.erase(shown);
  g_object_unref(shown->dialog);
  delete shown;
}

DialogAnswer GtkDialogs::open_file(const FileFilter& filter) {
  return ask(Request{.action = GTK_FILE_CHOOSER_ACTION_OPEN, .filter = filter});
}

DialogAnswer GtkDialogs::save_file(const FileFilter& filter, std::string_view proposed_name) {
  return ask(Request{.action = GTK_FILE_CHOOSER_ACTION_SAVE, .filter = filter,
                     .proposed_name = std::string(proposed_name)});
}

DialogAnswer GtkDialogs::pick_folder(const std::optional<std::filesystem::path>& start_folder) {
  return ask(Request{.action = GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, .start_folder = start_folder,
                     .modal_to_main = true});
}

DialogAnswer GtkDialogs::ask(Request request) {
  auto [sender, receiver] = OneShot<DialogAnswer>::make();
  // std::function needs a copyable callable and the sender is handed over by move, so the callable
  // shares a pointer to it.
  auto shared_sender = std::make_shared<AnswerSender>(std::move(sender));
  const bool posted = shell_.post_to_main([this, request = std::move(request), shared_sender] {
    show(request, shared_sender);
  });
  if (!posted) return std::unexpected(std::string(kShellStopped));
  // From here the posted work alone holds the sender; the waiting side keeps nothing that could
  // answer itself. An empty result from wait() means no answer was sent, and is reported as a
  // stopped shell.
  shared_sender.reset();
  auto answer = receiver.wait();
  if (!answer) return std::unexpected(std::string(kShellStopped));
  return std::move(*answer);
}

void GtkDialogs::show(const Request& request, std::shared_ptr<void> answer) {
  GtkWindow* parent = nullptr;
  if (request.modal_to_main) {
    // Looked up here because windows may be searched on the main thread only. Without a main
    // window the chooser has no parent and is not modal.
    if (ShellWindow* main = shell_.find_window("main")) parent = main->gtk_window();
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(nullptr, parent, request.action, nullptr, nullptr);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr ? TRUE : FALSE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (request.filter) gtk_file_chooser_add_filter(chooser, make_filter(*request.filter));
  // GTK takes a proposed name only for choosers that save or create, so the other actions skip it.
  if (request.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
  }
  if (request.start_folder) gtk_file_chooser_set_current_folder(chooser, request.start_folder->c_str());
  // Moves the sender out of the shared pointer; the entry is now the one place that can answer the
  // caller.
  auto* shown = new Shown{this, dialog, std::move(*std::static_pointer_cast<AnswerSender>(answer))};
  shown_.insert(shown);
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), shown);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace tonwick
