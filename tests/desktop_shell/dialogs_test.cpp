/*
 * Drives the GTK file dialogs the way the program meets them: a worker thread asks and waits for
 * its answer, while the test's own thread pumps the main loop, finds the dialog on screen and
 * responds to it. An answer is a path, an empty optional after a cancel, or an error text. The
 * test thread must keep pumping while a dialog is up, because the dialog is shown and answered
 * there.
 */
#include "desktop_shell/shell_fixture.h"

#include "platform/shell/gtk_dialogs.h"
#include "platform/shell/main_thread.h"
#include "test_support/temp_folder.h"

#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace tonwick::testing_support {
namespace {

// The file chooser dialog on screen, if any (GtkFileChooserNative's own window without a portal).
GtkWidget* shown_chooser() {
  // GTK hands over the list but not the windows in it, so only the list is freed.
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = windows; item != nullptr; item = item->next) {
    auto* widget = GTK_WIDGET(item->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

// GTK returns null while the chooser has no local folder. That becomes an empty text, so a caller
// polling for a path simply polls again.
std::string current_folder(GtkWidget* chooser) {
  gchar* folder = gtk_file_chooser_get_current_folder(GTK_FILE_CHOOSER(chooser));
  std::string text = folder != nullptr ? folder : "";
  g_free(folder);
  return text;
}

class GtkDialogsTest : public ShellTest {
 protected:
  // Runs `ask` on a worker while the test answers the dialog with `respond`.
  DialogAnswer answer_with(const std::function<DialogAnswer(Dialogs&)>& ask,
                           const std::function<void(GtkWidget*)>& respond) {
    GtkDialogs dialogs(*shell);
    // Declared before the worker, which writes to it by reference: the thread is joined before the
    // answer and the dialogs are destroyed.
    std::optional<DialogAnswer> answer;
    std::jthread worker([&] { answer = ask(dialogs); });
    GtkWidget* chooser = nullptr;
    // A fatal assertion cannot be used in a function that returns a value, so a dialog that fails
    // to appear is recorded here and the null check below skips the response.
    EXPECT_TRUE(pump_until([&] { return (chooser = shown_chooser()) != nullptr; }));
    if (chooser != nullptr) respond(chooser);
    EXPECT_TRUE(pump_until([&] { return answer.has_value(); }));
    worker.join();
    // An answer that never came turns into an error that equals none of the expected answers.
    return answer.value_or(std::unexpected(std::string("no answer")));
  }

  TempFolder folder;
};

TEST_F(GtkDialogsTest, FolderPickerStartsInTheFolderOverMain) {
  open_window(WindowSpec{.label = "main", .route = "", .title = "Main", .width = 400, .height = 300, .visible = true});
  const auto answer = answer_with([&](Dialogs& dialogs) { return dialogs.pick_folder(folder.path()); },
                                  [&](GtkWidget* chooser) {
                                    EXPECT_EQ(gtk_window_get_transient_for(GTK_WINDOW(chooser)),
                                              shell->find_window("main")->gtk_window());
                                    EXPECT_TRUE(gtk_window_get_modal(GTK_WINDOW(chooser)));
                                    // The chooser changes folder asynchronously. Accepting before
                                    // it has arrived could answer with some other folder.
                                    EXPECT_TRUE(pump_until([&] { return current_folder(chooser) == folder.path().string(); }));
                                    gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
                                  });
  EXPECT_EQ(answer, DialogAnswer(std::optional(folder.path())));
}

TEST_F(GtkDialogsTest, CancelAnswersNothing) {
  const auto answer = answer_with(
      [](Dialogs& dialogs) { return dialogs.open_file(FileFilter{.name = "Audio", .extensions = {"wav", "mp3"}}); },
      [](GtkWidget* chooser) {
        GtkFileFilter* filter = gtk_file_chooser_get_filter(GTK_FILE_CHOOSER(chooser));
        ASSERT_NE(filter, nullptr);
        EXPECT_STREQ(gtk_file_filter_get_name(filter), "Audio");
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
      });
  // A cancel is a successful answer without a path, distinct from the error a closed dialog gives.
  EXPECT_EQ(answer, DialogAnswer(std::nullopt));
}

TEST_F(GtkDialogsTest, SaveProposesTheName) {
  const auto answer = answer_with(
      [](Dialogs& dialogs) { return dialogs.save_file(FileFilter{.name = "WAV", .extensions = {"wav"}}, "take 1.wav"); },
      [&](GtkWidget* chooser) {
        gchar* name = gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser));
        EXPECT_STREQ(name, "take 1.wav");
        g_free(name);
        // Moves the chooser to a folder the test knows, so the whole path can be compared: this
        // folder joined with the proposed name.
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.path().c_str());
        EXPECT_TRUE(pump_until([&] { return current_folder(chooser) == folder.path().string(); }));
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
      });
  EXPECT_EQ(answer, DialogAnswer(std::optional(folder.path() / "take 1.wav")));
}

// The program's end: the shell stops, the dialogs still shown answer, and the
// dialogs that workers still ask for until the application has joined them are refused.
TEST_F(GtkDialogsTest, OnceTheShellStoppedCloseAllAnswersAndLaterDialogsAreRefused) {
  GtkDialogs dialogs(*shell);
  std::optional<DialogAnswer> shown_answer;
  std::jthread worker([&] { shown_answer = dialogs.pick_folder(std::nullopt); });
  ASSERT_TRUE(pump_until([&] { return shown_chooser() != nullptr; }));
  shell->shut_down();
  dialogs.close_all();
  // No pumping is needed from here on: close_all has to release the waiting worker by itself, and
  // the join makes its answer readable.
  worker.join();
  EXPECT_EQ(shown_answer, DialogAnswer(std::unexpected(std::string("the dialog was closed"))));
  // Refused with the shell's own error text, not the one for a closed dialog.
  EXPECT_EQ(on_worker([&] { return dialogs.save_file(FileFilter{}, "take.wav"); }),
            DialogAnswer(std::unexpected(std::string(kShellStopped))));
}

TEST(AnyCasePattern, MatchesEveryLetterCase) {
  // Each letter becomes a set of both its cases, so "*.[wW][aA][vV]" matches "take.WAV" as well as
  // "take.wav". A digit stays bare, and a star is put in brackets to stand for itself instead of
  // matching anything.
  EXPECT_EQ(any_case_pattern("wav"), "*.[wW][aA][vV]");
  EXPECT_EQ(any_case_pattern("m4a"), "*.[mM]4[aA]");
  EXPECT_EQ(any_case_pattern("a*"), "*.[aA][*]");
}

}  // namespace
}  // namespace tonwick::testing_support
