#pragma once

#include "platform/dialogs/dialogs.h"
#include "studio/studio.h"

#include <filesystem>
#include <optional>
#include <stop_token>

namespace tonwick {

// Answers the web UI's "local_reveal_export" (the last exported file shown in
// the file manager); nothing for any other name or origin.
std::optional<std::expected<Json, std::string>> answer_audio_file_action(Studio& studio, std::string_view name,
                                                                         const Json& arguments, bool local);

// "local_import" (an audio file chosen by the user becomes a new take) and
// "local_export" (a take written as WAV, M4A, MP3 or FLAC where the user
// chooses) ask the user for a file first. The caller asks without the
// application lock, so that a dialog left open holds nothing else up; the
// steps before and after the dialog run under it, each as an operation of
// its own (the busy rule and the take's lookup are checked again afterwards).
bool asks_for_file(std::string_view name);

// What to ask the user.
struct FileQuestion {
  enum class Kind { open, save };
  Kind kind = Kind::open;
  FileFilter filter;
  std::string proposed_name;  // the save dialog's
};

// Asks `question` through `dialogs`, blocking until the user answers.
DialogAnswer ask_user(Dialogs& dialogs, const FileQuestion& question);

// Before the dialog: the question, or the error that answers the action at once.
std::expected<FileQuestion, std::string> file_question(Studio& studio, std::string_view name, const Json& arguments);

// After the dialog: the action with the chosen file (nothing: the user cancelled).
// Work abandoned through `stop` (the program ends) answers as a cancelled
// dialog does, having stored and written nothing.
std::expected<Json, std::string> answer_chosen_file(Studio& studio, std::string_view name, const Json& arguments,
                                                    const std::optional<std::filesystem::path>& chosen,
                                                    std::stop_token stop = {});

}  // namespace tonwick
