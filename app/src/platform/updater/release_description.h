#pragma once

// The release description that the update server publishes, our own JSON:
//
//   {"version": "0.8.0", "date": "2025-05-01T09:00:00Z", "notes": "...",
//    "platforms": {"linux-x86_64": {"url": "https://.../Tonwick-0.8.0-linux-x86_64.tar.gz",
//                                   "signature": "<the package's .minisig file>"}}}
//
// "date" and "notes" may be absent; every platform names its own package.

#include "util/json_fwd.h"

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tonwick {

struct ReleasePackage {
  std::string url{};
  std::string signature{};  // the minisign signature file's text
};

struct ReleaseDescription {
  std::string version{};
  std::optional<std::string> date{};
  std::optional<std::string> notes{};
  std::string raw{};  // the description as the server sent it
};

std::expected<ReleaseDescription, std::string> parse_release_description(std::string_view text);

// The package for `platform` ("linux-x86_64"), or an error naming what is missing.
std::expected<ReleasePackage, std::string> release_package(std::string_view description, std::string_view platform);

// This machine's platform name: "linux-" followed by the machine's architecture.
std::string this_platform();

}  // namespace tonwick
