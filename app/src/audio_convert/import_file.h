#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <stop_token>
#include <string>

namespace tonwick {

// The largest audio file the import reads: 64 MiB.
inline constexpr std::uintmax_t kMaxImportBytes = 67'108'864;

// The whole content of a file chosen for import. "audio_too_large" when it is
// larger than kMaxImportBytes, found before anything is read; the operating
// system's error text when the size or the content cannot be read;
// kWorkAbandoned (util/work_abandoned.h) once `stop` is triggered, looked at
// between reads of a few mebibytes.
std::expected<std::string, std::string> read_import_file(const std::filesystem::path& path,
                                                         std::stop_token stop = {});

}  // namespace tonwick
