#include "audio_convert/import_file.h"

#include "util/atomic_file.h"
#include "util/os_error.h"

namespace tonwick {

std::expected<std::string, std::string> read_import_file(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  if (error) return std::unexpected(os_error_text(error.value()));
  if (size > kMaxImportBytes) return std::unexpected("audio_too_large");
  auto bytes = read_file(path);
  if (!bytes) return std::unexpected(os_error_text(bytes.error()));
  return std::move(*bytes);
}

}  // namespace tonwick
