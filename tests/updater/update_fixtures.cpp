/*
 * Builds the inputs of the updater's tests and reads back the results. Keys and signatures come
 * from running the minisign program through the shell and reading the files it writes; packages
 * are written entry by entry with libarchive. The same entry lists can also be laid down directly
 * as a folder, and snapshots turn a folder tree into a map that tests compare.
 */
#include "update_fixtures.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tonwick {
namespace {

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Output is discarded and input is empty, so a program that asks for something gets end of file
// instead of waiting. The redirections bind to the last command of a list, so pass a single
// command.
void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1 </dev/null").c_str()) != 0) {
    throw std::runtime_error("failed: " + command);
  }
}

mode_t file_type(EntryKind kind) {
  switch (kind) {
    case EntryKind::folder: return AE_IFDIR;
    case EntryKind::symlink: return AE_IFLNK;
    case EntryKind::fifo: return AE_IFIFO;
    case EntryKind::file:
    // A hard link is typed as a regular file; write_package makes it a link by setting its target.
    case EntryKind::hardlink: return AE_IFREG;
  }
  return AE_IFREG;
}

}  // namespace

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

MinisignKeyPair make_minisign_key_pair(const std::filesystem::path& folder, const std::string& name) {
  MinisignKeyPair keys{.public_key_file = folder / (name + ".pub"), .secret_key_file = folder / (name + ".key")};
  // -W makes a secret key without a password, so signing needs no prompt, which run could not
  // answer.
  run("minisign -G -W -f -p " + quoted(keys.public_key_file) + " -s " + quoted(keys.secret_key_file));
  std::istringstream lines(read_text(keys.public_key_file));
  std::string comment;
  std::getline(lines, comment);
  std::getline(lines, keys.public_key);
  return keys;
}

std::string minisign_signature(const MinisignKeyPair& keys, const std::filesystem::path& file, SignatureForm form,
                               const std::string& trusted_comment) {
  // The signature is written beside the file, "package.minisig" for "package", and removed once
  // read so that it does not stay in the folder.
  const std::filesystem::path signature = file.string() + ".minisig";
  run("minisign -S " + std::string(form == SignatureForm::legacy ? "-l " : "") + "-s " +
      quoted(keys.secret_key_file) + " -m " + quoted(file) + " -x " + quoted(signature) + " -t '" + trusted_comment +
      "'");
  std::string text = read_text(signature);
  std::filesystem::remove(signature);
  return text;
}

void write_package(const std::filesystem::path& package, const std::vector<PackageEntry>& entries) {
  archive* writer = archive_write_new();
  archive_write_add_filter_gzip(writer);
  archive_write_set_format_pax_restricted(writer);
  if (archive_write_open_filename(writer, package.c_str()) != ARCHIVE_OK) throw std::runtime_error("cannot write");
  for (const PackageEntry& item : entries) {
    archive_entry* entry = archive_entry_new();
    archive_entry_set_pathname(entry, item.name.c_str());
    archive_entry_set_filetype(entry, file_type(item.kind));
    archive_entry_set_perm(entry, static_cast<mode_t>(item.mode));
    if (item.kind == EntryKind::symlink) archive_entry_set_symlink(entry, item.content.c_str());
    if (item.kind == EntryKind::hardlink) archive_entry_set_hardlink(entry, item.content.c_str());
    const bool has_data = item.kind == EntryKind::file;
    // The size is part of the header, so it must be set before the header is written and match the
    // data that follows. The other kinds carry no data, hence 0.
    archive_entry_set_size(entry, has_data ? static_cast<la_int64_t>(item.content.size()) : 0);
    archive_write_header(writer, entry);
    if (has_data) archive_write_data(writer, item.content.data(), item.content.size());
    archive_entry_free(entry);
  }
  // Closing writes the end of the archive and finishes the gzip stream, so the package is complete
  // only after this.
  archive_write_close(writer);
  archive_write_free(writer);
}

std::vector<PackageEntry> program_entries(const std::string& version) {
  return {
      {.name = "Tonwick", .content = "#!/bin/sh\necho Tonwick " + version + "\n", .mode = 0755},
      {.name = "twk-mcp", .content = "#!/bin/sh\necho twk-mcp " + version + "\n", .mode = 0755},
      {.name = "tonwick-codecs.so", .content = "codecs " + version, .mode = 0644},
  };
}

std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& folder) {
  std::map<std::string, std::string> snapshot;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    struct stat status {};
    // lstat describes a link itself, not what it points to.
    lstat(entry.path().c_str(), &status);
    std::string description = std::to_string(status.st_mode) + ":";
    // Links must be tested first: is_regular_file follows them, so a link to a file would be
    // recorded with that file's bytes instead of its target.
    if (entry.is_symlink()) {
      description += std::filesystem::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      description += read_text(entry.path());
    }
    snapshot.emplace(std::filesystem::relative(entry.path(), folder).string(), std::move(description));
  }
  return snapshot;
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::ranges::sort(names);
  return names;
}

void lay_down(const std::filesystem::path& folder, const std::vector<PackageEntry>& entries) {
  std::filesystem::create_directories(folder);
  for (const PackageEntry& item : entries) {
    const std::filesystem::path path = folder / item.name;
    if (item.kind == EntryKind::folder) {
      std::filesystem::create_directories(path);
      continue;
    }
    // The stream creates no folders, so a folder entry must come before the files in it.
    std::ofstream(path, std::ios::binary) << item.content;
    // Sets the exact mode; a file made by the stream gets one that depends on the umask and is not
    // executable.
    std::filesystem::permissions(path, static_cast<std::filesystem::perms>(item.mode));
  }
}

}  // namespace tonwick
