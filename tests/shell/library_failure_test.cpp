/*
 * Checks how a start-up error text becomes the notice shown to the user, or no notice if the error
 * is not about reading the library.
 */
#include "shell/library_failure.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tonwick {
namespace {

struct StartUpError {
  std::string setup_error;
  std::optional<std::string> reader_message;  // nothing: no notice
};

// Only a library that cannot be read is told; the notice names the file and
// gives the reader's message as it stands.
TEST(LibraryFailureNotice, NamesTheFileAndGivesTheReadersMessageOfALibraryErrorOnly) {
  // The prefix "library_read_failed: " is cut off and the rest is kept word for word, while
  // "unsupported_library_version" is itself the message. The bare "library_read_failed" of the
  // last case has no colon and no message, and gives no notice.
  const std::vector<StartUpError> cases = {
      {"library_read_failed: invalid type: integer `5`, expected a string at line 3 column 15",
       "invalid type: integer `5`, expected a string at line 3 column 15"},
      {"library_read_failed: EOF while parsing a string at line 4 column 38", "EOF while parsing a string at line 4 column 38"},
      {"unsupported_library_version", "unsupported_library_version"},
      {"Permission denied (os error 13)", std::nullopt},
      {"data folder belongs to another user", std::nullopt},
      {"library_read_failed", std::nullopt},
  };
  const std::filesystem::path folder = "/home/ana/.local/share/Tonwick";
  for (const auto& [error, message] : cases) {
    const auto notice = library_failure_notice(error, folder);
    // Stops on a mismatch, so that past the next line both optionals are known to hold a value and
    // *message may be read.
    ASSERT_EQ(notice.has_value(), message.has_value()) << error;
    if (!notice) continue;
    EXPECT_EQ(notice->title, "Tonwick could not read its library");
    EXPECT_EQ(notice->details, "The library file /home/ana/.local/share/Tonwick/library.json could not be read:\n\n" +
                                   *message +
                                   "\n\nThe file has been left as it is. Tonwick cannot start without its library.");
  }
}

}  // namespace
}  // namespace tonwick
