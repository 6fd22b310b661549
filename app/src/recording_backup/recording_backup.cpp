/*
 * Checks a recording library and its destination, then builds a marked, verified copy. The checks
 * write nothing: both folders must be real and apart, and the library must have the expected
 * shape. Only then is a fresh folder filled in a fixed order: incomplete marker, audio, cleaned
 * library, a second look at the source library, complete marker. The library bytes read at the
 * start are kept for that second look, and the stop token decides whether a failed folder stays or
 * is removed.
 */
#include "recording_backup/recording_backup.h"

#include "text/unicode_text.h"
#include "util/atomic_file.h"
#include "util/folder_removal.h"
#include "util/json.h"
#include "util/json_reader.h"
#include "util/json_writer.h"
#include "util/os_error.h"
#include "util/utf8.h"
#include "util/uuid.h"
#include "util/work_abandoned.h"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <system_error>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kIncompleteText =
    "This copy is incomplete until BACKUP_COMPLETE.txt exists. Original recordings are unchanged.\n";
constexpr std::string_view kVerifiedText =
    "Verified recording backup. Includes Trash audio. MCP access is disabled in the copied library. "
    "No original files were deleted.\n";
constexpr std::string_view kInvalidLibrary = "backup_invalid_library";

// Members of the library that the copy keeps; everything else is left out.
constexpr std::array<std::string_view, 13> kCopiedMembers = {
    "schema",    "recordings", "sessions", "memos",    "categories", "tag_colors", "taxonomy_revision",
    "presets",   "selected_preset", "language", "theme", "daily_goal", "preferences",
};
constexpr std::array<std::string_view, 5> kPermissionNames = {"enabled", "library", "taxonomy_read",
                                                              "taxonomy_manage", "transcript"};

std::unexpected<std::string> fail(std::string_view text) { return std::unexpected(std::string(text)); }

// Uses lstat underneath, so a link is refused even when it points to a folder. This has to come
// before canonical_path, which resolves links and would hide that there was one.
std::expected<void, std::string> require_real_directory(const fs::path& path) {
  const auto kind = backup_path_metadata(path);
  if (!kind) return std::unexpected(kind.error());
  if (*kind != BackupPathKind::directory) return fail("backup_invalid_directory");
  return {};
}

std::expected<fs::path, std::string> canonical_path(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::canonical(path, error);
  if (error) return std::unexpected(os_error_text(error.value()));
  return canonical;
}

std::string folded_path_text(const fs::path& path) { return to_lower(utf8_lossy(path.native())); }

// The data folder's own letter case is not trusted to tell two folders apart.
bool is_inside(const fs::path& destination, const fs::path& source) {
  // The trailing slash is cut and added back so that only whole components match: with source
  // "/a/Takes", "/a/takes/copy" is inside and "/a/takes2" is not. For the root the text becomes
  // empty, and every absolute path counts as inside.
  std::string folder = folded_path_text(source);
  while (!folder.empty() && folder.back() == '/') folder.pop_back();
  const std::string candidate = folded_path_text(destination);
  return candidate == folder || candidate.starts_with(folder + "/");
}

std::expected<std::string, std::string> read_library(const fs::path& library_file) {
  const auto kind = backup_path_metadata(library_file);
  if (!kind) return std::unexpected(kind.error());
  // Only a regular file is read: a pipe or device would block the backup indefinitely.
  if (*kind != BackupPathKind::regular_file) return fail(kInvalidLibrary);
  auto bytes = read_file(library_file);
  if (!bytes) return std::unexpected(os_error_text(bytes.error()));
  return std::move(*bytes);
}

// The library as the copy holds it: the known members, no assistant access, no shared session.
std::expected<Json, std::string> sanitised_library(std::string_view library_bytes) {
  auto source = parse_json(library_bytes);
  if (!source || !source->is_object()) return fail(kInvalidLibrary);
  const Json* schema = find_member(*source, "schema");
  const Json* recordings = find_member(*source, "recordings");
  if (schema == nullptr || as_non_negative_integer(*schema) != 1u) return fail(kInvalidLibrary);
  if (recordings == nullptr || !recordings->is_array()) return fail(kInvalidLibrary);

  Json copy = Json::object();
  for (const std::string_view name : kCopiedMembers) {
    if (const Json* member = find_member(*source, name)) copy[std::string(name)] = *member;
  }
  Json permissions = Json::object();
  for (const std::string_view name : kPermissionNames) permissions[std::string(name)] = false;
  // "permissions" is not among the copied members, so the source's values never reach the copy;
  // each listed one is written as false even if the source lacks it.
  copy["permissions"] = std::move(permissions);

  // Missing sessions are fine, but a single entry that is not an object fails the whole backup.
  if (Json* sessions = find_member(copy, "sessions"); sessions != nullptr && sessions->is_array()) {
    for (Json& session : *sessions) {
      if (!session.is_object()) return fail(kInvalidLibrary);
      session["shared"] = false;
    }
  }
  return copy;
}

std::expected<fs::path, std::string> create_backup_folder(const fs::path& destination) {
  fs::path folder = destination / ("Tonwick-backup-" + new_id());
  // mkdir fails on an existing path, so the folder is known to be new, and removing it after a
  // stop takes away no earlier backup.
  if (::mkdir(folder.c_str(), 0777) != 0) return std::unexpected(last_os_error_text());
  return folder;
}

// Steps 9 on: everything that writes, into `folder`, which stays marked incomplete until the end.
std::expected<void, std::string> fill_backup(const fs::path& source, const fs::path& folder,
                                             const std::string& library_bytes, const Json& library_copy,
                                             const BackupHooks& hooks, const std::stop_token& stop) {
  const fs::path incomplete = folder / "BACKUP_INCOMPLETE.txt";
  const fs::path verified = folder / ".backup-verified.tmp";

  // The marker goes in before any audio, so a run cut short leaves a folder that says it is
  // incomplete.
  if (auto done = write_verified_file(incomplete, kIncompleteText, hooks, stop); !done) return done;
  if (auto done = copy_verified(source / "audio", folder / "audio", hooks, stop); !done) return done;
  if (auto done = write_verified_file(folder / "library.json", to_indented_json(library_copy), hooks, stop); !done) {
    return done;
  }
  // The library may be changed while the audio is copied. Bytes that differ from those read at the
  // start mean the copied library may no longer match the copied takes, so the run fails.
  auto current = read_file(source / "library.json");
  if (!current) return std::unexpected(os_error_text(current.error()));
  if (*current != library_bytes) return fail("backup_library_changed_retry");

  if (auto done = write_verified_file(verified, kVerifiedText, hooks, stop); !done) return done;
  // Last point where a stop prevents completion. The final text is already verified under a
  // temporary name, so only an unlink and a rename remain, and in that order the two markers never
  // stand side by side.
  if (stop.stop_requested()) return work_abandoned();
  if (::unlink(incomplete.c_str()) != 0) return std::unexpected(last_os_error_text());
  if (std::rename(verified.c_str(), (folder / "BACKUP_COMPLETE.txt").c_str()) != 0) {
    return std::unexpected(last_os_error_text());
  }
  return {};
}

// The new backup folder, filled; a failed one is left as it is, an abandoned one removed.
std::expected<fs::path, std::string> write_backup(const fs::path& source, const fs::path& destination,
                                                  const std::string& library_bytes, const Json& library_copy,
                                                  const BackupHooks& hooks, const std::stop_token& stop) {
  if (stop.stop_requested()) return work_abandoned();
  auto folder = create_backup_folder(destination);
  if (!folder) return folder;
  const auto filled = fill_backup(source, *folder, library_bytes, library_copy, hooks, stop);
  // Success is looked at before the stop, so a stop that comes after completion keeps the finished
  // backup. Once a stop is requested, any failure counts as abandonment, whatever its text.
  if (filled) return folder;
  if (!stop.stop_requested()) return std::unexpected(filled.error());
  // No file copy is still writing here: copy_verified joins its threads before it returns.
  remove_folder_tree(*folder);
  return work_abandoned();
}

}  // namespace

std::expected<fs::path, std::string> backup_recordings_blocking(const fs::path& source, const fs::path& destination,
                                                                const BackupHooks& hooks, std::stop_token stop) {
  if (stop.stop_requested()) return work_abandoned();
  if (auto real = require_real_directory(source); !real) return std::unexpected(real.error());
  if (auto real = require_real_directory(destination); !real) return std::unexpected(real.error());
  // is_inside compares text, so both paths are resolved first: ".." or a link higher up could
  // otherwise hide that the destination lies in the source.
  const auto canonical_source = canonical_path(source);
  if (!canonical_source) return canonical_source;
  const auto canonical_destination = canonical_path(destination);
  if (!canonical_destination) return canonical_destination;
  if (is_inside(*canonical_destination, *canonical_source)) return fail("backup_destination_inside_recordings");

  const auto library_bytes = read_library(*canonical_source / "library.json");
  if (!library_bytes) return std::unexpected(library_bytes.error());
  const auto library_copy = sanitised_library(*library_bytes);
  if (!library_copy) return std::unexpected(library_copy.error());

  return write_backup(*canonical_source, *canonical_destination, *library_bytes, *library_copy, hooks, stop);
}

}  // namespace tonwick
