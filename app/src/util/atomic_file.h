#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tonwick {

// Replaces the file at `path` with `bytes` so that readers see either the old or
// the new content, never a part: the bytes go to ".<name>.<6 random letters or
// digits>" in the same folder, are flushed to disk and renamed over the target.
// On failure the temporary file is removed, the target is untouched, and the
// operating system's error text is returned. `permissions` (before the umask)
// become the new file's mode.
std::expected<void, std::string> write_file_atomic(const std::filesystem::path& path,
                                                   std::string_view bytes, unsigned permissions = 0666);

// Reads a whole file; the errno value on failure (os_error_text makes it readable).
std::expected<std::string, int> read_file(const std::filesystem::path& path);

}  // namespace tonwick
