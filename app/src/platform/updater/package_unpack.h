#pragma once

// Unpacks an update package (a compressed tar of the program's folder) into a
// new folder, refusing everything that could reach outside it or that a
// program folder never holds: absolute names, "..", links that lead out of the
// folder or that later entries would be written through, hard links, devices,
// pipes and sockets, an entry given twice. Set-user and set-group bits are
// dropped. On refusal the folder may hold part of the package; its caller
// removes it.

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace tonwick {

struct UnpackLimits {
  std::uint64_t total_bytes = std::uint64_t{4} << 30;
  std::uint64_t entries = 10000;
};

// Unpacks `package` into `folder`, which exists and is empty.
std::expected<void, std::string> unpack_package(const std::filesystem::path& package,
                                                const std::filesystem::path& folder, const UnpackLimits& limits = {});

}  // namespace tonwick
