/*
 * Parses version texts strictly and orders the results. parse_semantic_version() cuts off the
 * build metadata, then the pre-release, and reads what is left as three numbers; a part that
 * breaks the rules makes the whole text invalid. The comparison relies on that strictness, since
 * it compares numeric identifiers as text without converting them.
 */
#include "platform/updater/semantic_version.h"

#include <algorithm>
#include <charconv>
#include <tuple>

namespace tonwick {
namespace {

bool all_digits(std::string_view text) {
  // The empty test is needed because all_of is true for an empty range.
  return !text.empty() && std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// A numeric part: digits without a leading zero (except "0" itself).
std::optional<std::uint64_t> number_part(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text.front() == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars reports values beyond 64 bits as an error, so 18446744073709551616 is refused
  // rather than wrapped.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Gives at least one part, and keeps empty ones: "1..2" gives "1", "" and "2", which lets the
// callers refuse them. The parts are views into `text` and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// The flag is set for pre-releases, where "01" is refused, and unset for build metadata, where
// "001" is fine.
bool valid_identifiers(const std::vector<std::string_view>& identifiers, bool numeric_without_leading_zero) {
  return std::ranges::all_of(identifiers, [&](std::string_view identifier) {
    if (identifier.empty() || !std::ranges::all_of(identifier, is_identifier_char)) return false;
    return !numeric_without_leading_zero || !all_digits(identifier) || number_part(identifier).has_value();
  });
}

// Pre-release identifiers compare numerically when both are numbers; a number
// sorts before text; more identifiers sort after fewer equal ones.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_number = all_digits(a);
  const bool b_number = all_digits(b);
  if (a_number && b_number) {
    // Without leading zeros the longer number is the larger one, so "2" sorts before "10". At
    // equal length, text order is number order.
    if (a.size() != b.size()) return a.size() <=> b.size();
    return a.compare(b) <=> 0;
  }
  if (a_number != b_number) return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

}  // namespace

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b) {
  if (const auto order = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); order != 0) {
    return order;
  }
  // A release sorts after every pre-release of the same version.
  if (a.pre_release.empty() || b.pre_release.empty()) return b.pre_release.size() <=> a.pre_release.size();
  // Both sides are pre-releases from here on. The first differing identifier decides.
  const std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (const auto order = compare_identifier(a.pre_release[i], b.pre_release[i]); order != 0) return order;
  }
  // All shared identifiers are equal, so the shorter list comes first: 1.0.0-beta before
  // 1.0.0-beta.1.
  return a.pre_release.size() <=> b.pre_release.size();
}

std::optional<SemanticVersion> parse_semantic_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Has to come before the search for a dash, since build metadata may contain one: 1.0.0+a-b is a
  // release, not a pre-release.
  if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    if (!valid_identifiers(split(text.substr(plus + 1), '.'), false)) return std::nullopt;
    text = text.substr(0, plus);
  }
  SemanticVersion version;
  // The first dash starts the pre-release; later ones belong to it, so 1.0.0-rc-1 has the single
  // identifier "rc-1". A dash with nothing after it gives one empty identifier and is refused.
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    const auto identifiers = split(text.substr(dash + 1), '.');
    if (!valid_identifiers(identifiers, true)) return std::nullopt;
    for (const std::string_view identifier : identifiers) version.pre_release.emplace_back(identifier);
    text = text.substr(0, dash);
  }
  const auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  const auto major = number_part(core[0]);
  const auto minor = number_part(core[1]);
  const auto patch = number_part(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  version.major = *major;
  version.minor = *minor;
  version.patch = *patch;
  return version;
}

}  // namespace tonwick
