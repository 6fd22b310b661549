#pragma once

// What the updater's tests make at test time: minisign key pairs and
// signatures (Debian's minisign program), packages (tar archives written with
// libarchive, so that a test can put any name, link or file type in them) and
// byte-exact snapshots of folders.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tonwick {

struct MinisignKeyPair {
  std::filesystem::path public_key_file{};
  std::filesystem::path secret_key_file{};
  std::string public_key{};  // the key line of the .pub file
};

MinisignKeyPair make_minisign_key_pair(const std::filesystem::path& folder, const std::string& name);

enum class SignatureForm { prehashed, legacy };

// The .minisig text of `file` signed with `keys`.
std::string minisign_signature(const MinisignKeyPair& keys, const std::filesystem::path& file,
                               SignatureForm form = SignatureForm::prehashed,
                               const std::string& trusted_comment = "timestamp:1 file:package");

enum class EntryKind { file, folder, symlink, hardlink, fifo };

struct PackageEntry {
  std::string name{};
  EntryKind kind = EntryKind::file;
  std::string content{};  // a file's bytes, or a link's target
  int mode = 0644;
};

// A gzip-compressed tar of `entries`, in their order.
void write_package(const std::filesystem::path& package, const std::vector<PackageEntry>& entries);

// The program folder's files as a package would hold them: Tonwick, twk-mcp and the codecs module.
std::vector<PackageEntry> program_entries(const std::string& version);

// Every file, folder and link under `folder` with its type, mode and bytes (or target).
std::map<std::string, std::string> folder_snapshot(const std::filesystem::path& folder);

// The bytes of the file, or "" when it cannot be read.
std::string read_text(const std::filesystem::path& path);

// The names in `folder`, sorted.
std::vector<std::string> names_in(const std::filesystem::path& folder);

// Lays the entries down as plain files (files and folders only).
void lay_down(const std::filesystem::path& folder, const std::vector<PackageEntry>& entries);

}  // namespace tonwick
