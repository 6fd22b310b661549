#pragma once

// Versions as semantic versions: MAJOR.MINOR.PATCH, an optional pre-release
// ("-beta.2") that sorts before the release itself, and build metadata ("+abc")
// that does not take part in the order. A leading "v" is accepted.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

struct SemanticVersion {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // the dot-separated identifiers; empty for a release

  friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
  friend bool operator==(const SemanticVersion& a, const SemanticVersion& b) { return (a <=> b) == 0; }
};

// Nothing when `text` is no semantic version.
std::optional<SemanticVersion> parse_semantic_version(std::string_view text);

}  // namespace tonwick
