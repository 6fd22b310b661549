#pragma once

// What the user is told when start-up ends because the library cannot be read.
// The program does not run without its library, and a program started from the
// desktop has no standard error that anyone sees. Worded in English: the
// language the user chose is kept in the very file that could not be read.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tonwick {

struct LibraryFailureNotice {
  std::string title;    // that the library could not be read
  std::string details;  // the file, the reader's message, and that the file is kept
};

// The notice for a start-up error of the library file in `data_folder`
// ("library_read_failed: " and the reader's message, or
// "unsupported_library_version"); nothing for any other start-up error.
std::optional<LibraryFailureNotice> library_failure_notice(std::string_view setup_error,
                                                           const std::filesystem::path& data_folder);

}  // namespace tonwick
