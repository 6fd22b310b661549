/*
 * Turns a start-up error text into a notice for the user if it says that the library could not be
 * read, and into nothing otherwise. The form of the text decides both whether there is a notice
 * and which message it quotes.
 */
#include "shell/library_failure.h"

#include "store/store.h"
#include "util/utf8.h"

namespace tonwick {
namespace {

constexpr std::string_view kReadFailed = "library_read_failed: ";
constexpr std::string_view kUnsupportedVersion = "unsupported_library_version";

// The reader's own message of a library error, or nothing for another error.
std::optional<std::string_view> reader_message(std::string_view setup_error) {
  // The result is a view into `setup_error`; the notice copies it into its own string.
  if (setup_error.starts_with(kReadFailed)) return setup_error.substr(kReadFailed.size());
  if (setup_error == kUnsupportedVersion) return setup_error;
  return std::nullopt;
}

}  // namespace

std::optional<LibraryFailureNotice> library_failure_notice(std::string_view setup_error,
                                                           const std::filesystem::path& data_folder) {
  const auto message = reader_message(setup_error);
  if (!message) return std::nullopt;
  // A path's bytes need not be valid UTF-8, but the notice's text should be.
  const std::string file = utf8_lossy((data_folder / kLibraryFileName).native());
  return LibraryFailureNotice{
      .title = "Tonwick could not read its library",
      .details = "The library file " + file + " could not be read:\n\n" + utf8_lossy(*message) +
                 "\n\nThe file has been left as it is. Tonwick cannot start without its library.",
  };
}

}  // namespace tonwick
