#pragma once

// minisign signatures (Ed25519), as the maker's release tools write them:
//
//   public key   "untrusted comment: ..." line, then base64 of "Ed" + key id (8) + key (32)
//   signature    "untrusted comment: ..." line; base64 of the algorithm ("ED": over the
//                BLAKE2b-512 hash of the file, "Ed": the legacy form over the file
//                itself) + key id (8) + signature (64); "trusted comment: ..." line;
//                base64 of the global signature over the signature and the trusted
//                comment's text
//
// A key or a signature may also be given as base64 of its whole file.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace tonwick {

using MinisignKeyId = std::array<std::uint8_t, 8>;

struct MinisignPublicKey {
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class MinisignAlgorithm { prehashed, legacy };

struct MinisignSignature {
  MinisignAlgorithm algorithm = MinisignAlgorithm::prehashed;
  MinisignKeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> global_signature{};
};

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// The key id as minisign prints it: 16 upper-case hexadecimal digits, last byte first.
std::string key_id_text(const MinisignKeyId& id);

// Fails unless `signature` names `key`'s key id.
std::expected<void, std::string> signed_with(const MinisignPublicKey& key, const MinisignSignature& signature);

// Checks that the trusted comment is the one `key` signed with `signature`;
// needs no file, so that a package can be judged by it before its download.
std::expected<void, std::string> verify_trusted_comment(const MinisignPublicKey& key, const MinisignSignature& signature);

// Checks that `signature` was made with `key` (its key id and its trusted comment
// included) over the contents of `file`; the file is read, never held in memory whole.
std::expected<void, std::string> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                      const std::filesystem::path& file);

}  // namespace tonwick
