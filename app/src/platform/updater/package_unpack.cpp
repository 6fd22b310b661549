/*
 * Reads a tar package entry by entry with libarchive and writes the accepted entries under one
 * folder. unpack() runs the loop; for an entry, place() cuts the name into components, has check()
 * judge it, sets the final path and permissions and then writes header and data. The checks come
 * before the write, so an entry they refuse puts nothing on disk, while earlier entries stay
 * there. The entry count, the byte total and the names seen carry over from entry to entry, and
 * the first failure ends the run.
 */
#include "platform/updater/package_unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace tonwick {
namespace {

struct ReaderDeleter {
  void operator()(archive* reader) const { archive_read_free(reader); }
};
struct WriterDeleter {
  void operator()(archive* writer) const { archive_write_free(writer); }
};

std::string refused(std::string_view name, std::string_view why) {
  return "the package is refused: \"" + std::string(name) + "\" " + std::string(why);
}

// Empty parts and "." are dropped, so "a//./b/" gives {a, b} and spellings of one path become
// equal. ".." is kept, because the callers judge it differently.
std::vector<std::string> components(std::string_view path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = path.find('/', start);
    const std::string_view part = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return parts;
}

// The entry's name inside the folder, or why it is refused.
std::expected<std::vector<std::string>, std::string> inside_name(std::string_view name) {
  // Must come before components(), which drops the empty part before a leading slash and would
  // turn "/etc/x" into the relative "etc/x".
  if (name.starts_with('/')) return std::unexpected(refused(name, "is an absolute path"));
  auto parts = components(name);
  for (const std::string& part : parts) {
    // Refused wherever it stands, even in a name like "a/../b" that would end up inside.
    if (part == "..") return std::unexpected(refused(name, "leads out of the folder"));
  }
  return parts;
}

// True when a link in the folder `parts` (its own name) pointing at `target` stays inside the folder.
bool link_stays_inside(const std::vector<std::string>& parts, std::string_view target) {
  // The count below starts at the link's own folder, which says nothing about an absolute target.
  if (target.empty() || target.starts_with('/')) return false;
  // `parts` must not be empty, or this would wrap around; place() returns before check() for such
  // names. A link "lib/x/y.so" starts at depth 2: the target "../../z" goes 1, 0, 1 and passes,
  // while "../../../z" meets ".." at depth 0 and is refused.
  std::size_t depth = parts.size() - 1;  // the folders above the link
  for (const std::string& step : components(target)) {
    if (step == "..") {
      if (depth == 0) return false;
      --depth;
    } else {
      ++depth;
    }
  }
  return true;
}

std::string joined(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& part : parts) path += (path.empty() ? "" : "/") + part;
  return path;
}

// No entry may be written through a link that an earlier entry made.
bool passes_through_link(const std::filesystem::path& folder, const std::vector<std::string>& parts) {
  // Walks the parents, leaving out the last component, which is the entry itself. A parent that
  // does not exist yet makes lstat fail and counts as no link.
  std::filesystem::path at = folder;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    at /= parts[i];
    struct stat status {};
    // lstat looks at the link itself; stat would follow it and report the folder behind it.
    if (lstat(at.c_str(), &status) == 0 && S_ISLNK(status.st_mode)) return true;
  }
  return false;
}

// Holds the running totals for one package. They are not reset, so unpack_package() makes a new
// object for its call.
class Unpacker {
 public:
  Unpacker(const std::filesystem::path& folder, const UnpackLimits& limits) : folder_(folder), limits_(limits) {}

  std::expected<void, std::string> unpack(const std::filesystem::path& package) {
    const std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    const std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer) return std::unexpected(std::string("cannot unpack the package: out of memory"));
    archive_read_support_filter_all(reader.get());
    archive_read_support_format_tar(reader.get());
    // NO_OVERWRITE keeps an entry from replacing a file that is already there. With PERM the modes
    // that place() has masked are applied as they are, without the umask.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                     ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(reader.get(), package.c_str(), 1 << 16) != ARCHIVE_OK) {
      return std::unexpected(archive_failure(reader.get()));
    }
    while (true) {
      archive_entry* entry = nullptr;
      const int status = archive_read_next_header(reader.get(), &entry);
      if (status == ARCHIVE_EOF) break;
      // Anything but ARCHIVE_OK ends the unpacking, libarchive's warnings included, so a doubtful
      // header is not passed over.
      if (status != ARCHIVE_OK) return std::unexpected(archive_failure(reader.get()));
      auto done = place(reader.get(), writer.get(), entry);
      if (!done) return done;
    }
    // libarchive puts off some folder times and permissions until the close, so a failure can
    // still show up here after the last entry.
    if (archive_write_close(writer.get()) != ARCHIVE_OK) return std::unexpected(archive_failure(writer.get()));
    return {};
  }

 private:
  static std::string archive_failure(archive* which) {
    const char* text = archive_error_string(which);
    return "cannot unpack the package: " + std::string(text != nullptr ? text : "unknown error");
  }

  std::expected<void, std::string> check(archive_entry* entry, const std::vector<std::string>& parts,
                                         std::string_view name) {
    // Counted before the comparison: with a limit of 10000 the 10000th entry passes and the
    // 10001st is refused.
    if (++entries_ > limits_.entries) return std::unexpected(std::string("the package is refused: too many entries"));
    // Asked before the type, since libarchive has no file type of its own for hard links.
    if (archive_entry_hardlink(entry) != nullptr) return std::unexpected(refused(name, "is a hard link"));
    const mode_t type = archive_entry_filetype(entry);
    if (type == AE_IFLNK) {
      const char* target = archive_entry_symlink(entry);
      if (target == nullptr || !link_stays_inside(parts, target)) {
        return std::unexpected(refused(name, "is a link that leads out of the folder"));
      }
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return std::unexpected(refused(name, "is no file, folder or link"));
    }
    // The joined components are compared, not the raw name, so "a/b" and "./a//b" count as the
    // same entry. This holds for folders too.
    if (!seen_.insert(joined(parts)).second) return std::unexpected(refused(name, "is in the package twice"));
    // Looks at the disk, where the links of earlier entries already stand; it therefore has to run
    // for an entry just before that entry is written, not for the whole package in advance.
    if (passes_through_link(folder_, parts)) return std::unexpected(refused(name, "lies behind a link"));
    const la_int64_t size = archive_entry_size(entry);
    // Adds the size the header declares; a negative one counts as 0, since the cast would make it
    // huge.
    total_ += size > 0 ? static_cast<std::uint64_t>(size) : 0;
    if (total_ > limits_.total_bytes) return std::unexpected(std::string("the package is refused: it unpacks too large"));
    return {};
  }

  std::expected<void, std::string> place(archive* reader, archive* writer, archive_entry* entry) {
    const char* raw = archive_entry_pathname(entry);
    const std::string name = raw != nullptr ? raw : "";
    const auto parts = inside_name(name);
    if (!parts) return std::unexpected(parts.error());
    // Names such as "." or "./" have no components left. They are skipped before check(), so they
    // neither count as entries nor enter seen_.
    if (parts->empty()) return {};  // the folder itself
    if (auto checked = check(entry, *parts, name); !checked) return checked;
    const std::string target = (folder_ / joined(*parts)).string();
    // The entry still carries its name from the package; without this the writer would create it
    // relative to the current directory.
    archive_entry_set_pathname(entry, target.c_str());
    // Besides the set-user, set-group and sticky bits, this takes write permission from group and
    // others: 04775 becomes 0755 and 0666 becomes 0644.
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0755);
    if (archive_write_header(writer, entry) != ARCHIVE_OK) return std::unexpected(archive_failure(writer));
    if (archive_entry_filetype(entry) == AE_IFREG && archive_entry_size(entry) > 0) {
      if (auto copied = copy_data(reader, writer); !copied) return copied;
    }
    if (archive_write_finish_entry(writer) != ARCHIVE_OK) return std::unexpected(archive_failure(writer));
    return {};
  }

  // Copies block by block, so a large file does not have to fit in memory. The blocks are written
  // at the offsets the reader reports, which keeps the gaps of a sparse file in place. ARCHIVE_EOF
  // here means the end of this entry's data, not of the package.
  static std::expected<void, std::string> copy_data(archive* reader, archive* writer) {
    while (true) {
      const void* block = nullptr;
      std::size_t size = 0;
      la_int64_t offset = 0;
      const int status = archive_read_data_block(reader, &block, &size, &offset);
      if (status == ARCHIVE_EOF) return {};
      if (status != ARCHIVE_OK) return std::unexpected(archive_failure(reader));
      if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK) {
        return std::unexpected(archive_failure(writer));
      }
    }
  }

  std::filesystem::path folder_;
  UnpackLimits limits_;
  // The joined names of the entries so far, without "." and empty parts.
  std::set<std::string> seen_;
  std::uint64_t entries_ = 0;
  // Sum of the declared sizes, compared with limits_.total_bytes before an entry's data is
  // written.
  std::uint64_t total_ = 0;
};

}  // namespace

std::expected<void, std::string> unpack_package(const std::filesystem::path& package,
                                                const std::filesystem::path& folder, const UnpackLimits& limits) {
  return Unpacker(folder, limits).unpack(package);
}

}  // namespace tonwick
