/*
 * Splits the trusted comment into words and compares the first three with the product name, the
 * offered version and the platform. It works on text alone and checks no signature, so its answer
 * counts only for a comment that verify_trusted_comment() has accepted.
 */
#include "platform/updater/signed_release.h"

#include <vector>

namespace tonwick {
namespace {

constexpr std::string_view kProduct = "Tonwick";
// Limits how much of an unexpected comment goes into the error text.
constexpr std::size_t kQuotedLimit = 200;

std::vector<std::string_view> words_of(std::string_view text) {
  std::vector<std::string_view> words;
  while (!text.empty()) {
    const std::size_t start = text.find_first_not_of(" \t");
    // Runs of blanks count as one separator, and blanks at the end add no word.
    if (start == std::string_view::npos) break;
    text.remove_prefix(start);
    const std::size_t end = text.find_first_of(" \t");
    words.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end);
  }
  return words;
}

}  // namespace

std::expected<void, std::string> check_signed_release(std::string_view trusted_comment,
                                                      std::string_view offered_version, std::string_view platform) {
  const std::vector<std::string_view> words = words_of(trusted_comment);
  // The size test comes first, as words[0] to words[2] are read from here on.
  if (words.size() < 3 || words[0] != kProduct) {
    return std::unexpected("the package's signature names no version and platform (its trusted comment is \"" +
                           std::string(trusted_comment.substr(0, kQuotedLimit)) + "\")");
  }
  // Compared as text, not as versions: "v0.8.0" does not match "0.8.0".
  if (words[1] != offered_version) {
    return std::unexpected("the package's signed version " + std::string(words[1]) +
                           " does not match the offered version " + std::string(offered_version));
  }
  if (words[2] != platform) {
    return std::unexpected("the package is signed for " + std::string(words[2]) + ", not for " + std::string(platform));
  }
  return {};
}

}  // namespace tonwick
