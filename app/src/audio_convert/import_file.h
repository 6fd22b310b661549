#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

namespace tonwick {

// The largest audio file the import reads: 64 MiB.
inline constexpr std::uintmax_t kMaxImportBytes = 67'108'864;

// The whole content of a file chosen for import. "audio_too_large" when it is
// larger than kMaxImportBytes, found before anything is read; the operating
// system's error text when the size or the content cannot be read.
std::expected<std::string, std::string> read_import_file(const std::filesystem::path& path);

}  // namespace tonwick
