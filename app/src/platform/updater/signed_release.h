#pragma once

// Which release a package is, as its signature says: the maker's script
// (scripts/make-update-package) signs the package with the trusted comment
// "Tonwick <version> <platform>", which the signature covers. So a package
// signed for an older version, or for another platform, cannot be offered as
// the release the description names. Words after the platform are allowed for
// later forms of the comment; a comment without the three words is refused.

#include <expected>
#include <string>
#include <string_view>

namespace tonwick {

// Nothing when `trusted_comment` names `offered_version` and `platform`, else why not.
std::expected<void, std::string> check_signed_release(std::string_view trusted_comment,
                                                      std::string_view offered_version, std::string_view platform);

}  // namespace tonwick
