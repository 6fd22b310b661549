/*
 * Reads minisign public keys and signatures from text and checks a file against them with
 * libsodium. Both parsers unwrap the text, split it into lines, decode the base64 and copy fixed
 * fields out by offset. Parsing proves nothing about the signature: verify_minisign_file compares
 * the key ids, checks the signature over the file, then the one over the trusted comment. Each
 * failure comes back as a text.
 */
#include "platform/updater/minisign.h"

#include "util/file_descriptor.h"
#include "util/os_error.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

namespace tonwick {
namespace {

constexpr std::string_view kUntrustedPrefix = "untrusted comment:";
// Ends with the space, because what follows is signed text and has to be kept byte for byte.
constexpr std::string_view kTrustedPrefix = "trusted comment: ";
constexpr std::size_t kReadChunk = 1 << 20;

bool sodium_ready() {
  // sodium_init gives 0 on first use, 1 when already initialised and -1 on failure.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<std::vector<std::uint8_t>> base64_bytes(std::string_view text) {
  text = trimmed(text);
  // Four characters hold three bytes; the extra 3 cover an incomplete group and keep the buffer
  // from being empty. 56 characters get room for 45 bytes and decode to at most 42.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  // With no characters to ignore and no end pointer, a line break or other stray character inside
  // the text makes the decoding fail.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  bytes.resize(length);
  return bytes;
}

// The lines are views into `text`, which must outlive them. Blank lines are dropped, but of a kept
// line only one final '\r' is removed: other spaces may belong to the signed comment.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= text.size()) {
    const std::size_t end = text.find('\n', start);
    const std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!trimmed(line).empty()) lines.push_back(line.ends_with('\r') ? line.substr(0, line.size() - 1) : line);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return lines;
}

// The file's text: `text` itself when it has the comment line, else `text` as base64 of it.
std::optional<std::string> file_text(std::string_view text) {
  text = trimmed(text);
  if (text.starts_with(kUntrustedPrefix)) return std::string(text);
  const auto decoded = base64_bytes(text);
  if (!decoded) return std::nullopt;
  std::string inner(decoded->begin(), decoded->end());
  if (!trimmed(inner).starts_with(kUntrustedPrefix)) return std::nullopt;
  return inner;
}

// Does not check the length; callers first make sure that `bytes` holds `offset` + N bytes.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& target, const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, target.begin());
}

// Hashes from the descriptor's current position to the end, one chunk at a time, so memory use
// does not grow with the file.
std::expected<std::array<std::uint8_t, 64>, std::string> blake2b_of(int fd) {
  crypto_generichash_blake2b_state state;
  crypto_generichash_blake2b_init(&state, nullptr, 0, 64);
  std::vector<std::uint8_t> chunk(kReadChunk);
  while (true) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    // A signal interrupted the read before any data came; that is no failure of the file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(last_os_error_text());
    if (got == 0) break;
    crypto_generichash_blake2b_update(&state, chunk.data(), static_cast<std::size_t>(got));
  }
  std::array<std::uint8_t, 64> hash{};
  crypto_generichash_blake2b_final(&state, hash.data(), hash.size());
  return hash;
}

// The legacy form signs the file itself: mapped, so that it is not copied into memory.
std::expected<bool, std::string> verify_legacy(const MinisignPublicKey& key, const MinisignSignature& signature,
                                               int fd) {
  struct stat status {};
  if (fstat(fd, &status) != 0) return std::unexpected(last_os_error_text());
  const auto size = static_cast<std::size_t>(status.st_size);
  // mmap refuses a length of 0, so an empty file is checked as an empty message.
  if (size == 0) {
    return crypto_sign_verify_detached(signature.signature.data(), nullptr, 0, key.key.data()) == 0;
  }
  void* mapped = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (mapped == MAP_FAILED) return std::unexpected(last_os_error_text());
  const bool good = crypto_sign_verify_detached(signature.signature.data(), static_cast<const unsigned char*>(mapped),
                                                size, key.key.data()) == 0;
  munmap(mapped, size);
  return good;
}

}  // namespace

// Writes the bytes last to first, as minisign shows a key id: bytes ending in 0x1F, 0xA0 give a
// text starting with "A01F".
std::string key_id_text(const MinisignKeyId& id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (auto byte = id.rbegin(); byte != id.rend(); ++byte) {
    text += kDigits[*byte >> 4];
    text += kDigits[*byte & 0x0f];
  }
  return text;
}

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  const std::string invalid = "the update key is not a minisign public key";
  if (!sodium_ready()) return std::unexpected(std::string("the signature library cannot start"));
  // A bare key line is accepted as well; it is used when the text is not a whole key file.
  std::string key_line(trimmed(text));
  if (const auto whole = file_text(text)) {
    const auto lines = lines_of(*whole);
    if (lines.size() != 2) return std::unexpected(invalid);
    // Copied into a string, since the lines point into `whole`, which ends with this block.
    key_line = lines[1];
  }
  const auto bytes = base64_bytes(key_line);
  // 2 bytes of algorithm, 8 of key id and 32 of key make 42. The exact size is what makes the
  // fixed offsets 2 and 10 valid below.
  if (!bytes || bytes->size() != 42 || (*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::unexpected(invalid);
  MinisignPublicKey key;
  copy_into(key.key_id, *bytes, 2);
  copy_into(key.key, *bytes, 10);
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  const std::string invalid = "the package's signature is not a minisign signature";
  if (trimmed(text).empty()) return std::unexpected(std::string("the package has no signature"));
  const auto whole = file_text(text);
  if (!whole) return std::unexpected(invalid);
  const auto lines = lines_of(*whole);
  // The four lines are the untrusted comment, the signature, the trusted comment and the global
  // signature.
  if (lines.size() != 4 || !lines[2].starts_with(kTrustedPrefix)) return std::unexpected(invalid);
  const auto signature_bytes = base64_bytes(lines[1]);
  const auto global_bytes = base64_bytes(lines[3]);
  // The signature line holds 2 bytes of algorithm, 8 of key id and 64 of signature, 74 in all; the
  // global signature is 64 bytes with nothing before it.
  if (!signature_bytes || signature_bytes->size() != 74 || !global_bytes || global_bytes->size() != 64) {
    return std::unexpected(invalid);
  }
  MinisignSignature signature;
  const std::string_view algorithm(reinterpret_cast<const char*>(signature_bytes->data()), 2);
  // The two forms differ only in the case of the second letter: "ED" signs a BLAKE2b hash of the
  // file, "Ed" the file itself.
  if (algorithm == "ED") {
    signature.algorithm = MinisignAlgorithm::prehashed;
  } else if (algorithm == "Ed") {
    signature.algorithm = MinisignAlgorithm::legacy;
  } else {
    return std::unexpected(invalid);
  }
  copy_into(signature.key_id, *signature_bytes, 2);
  copy_into(signature.signature, *signature_bytes, 10);
  signature.trusted_comment = std::string(lines[2].substr(kTrustedPrefix.size()));
  copy_into(signature.global_signature, *global_bytes, 0);
  return signature;
}

std::expected<void, std::string> verify_trusted_comment(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (!sodium_ready()) return std::unexpected(std::string("the signature library cannot start"));
  // The global signature covers the 64 signature bytes followed by the comment without its prefix.
  // This ties the comment to this one signature, so a comment from another signature does not
  // verify.
  std::vector<std::uint8_t> signed_part(signature.signature.begin(), signature.signature.end());
  signed_part.insert(signed_part.end(), signature.trusted_comment.begin(), signature.trusted_comment.end());
  if (crypto_sign_verify_detached(signature.global_signature.data(), signed_part.data(), signed_part.size(),
                                  key.key.data()) != 0) {
    return std::unexpected(std::string("the signature's trusted comment does not verify"));
  }
  return {};
}

// Compares ids only, to name both keys in the error; a matching id is no proof, which the
// signature checks give.
std::expected<void, std::string> signed_with(const MinisignPublicKey& key, const MinisignSignature& signature) {
  if (signature.key_id == key.key_id) return {};
  return std::unexpected("the package is signed with another key (" + key_id_text(signature.key_id) + ", expected " +
                         key_id_text(key.key_id) + ")");
}

std::expected<void, std::string> verify_minisign_file(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                      const std::filesystem::path& file) {
  if (!sodium_ready()) return std::unexpected(std::string("the signature library cannot start"));
  if (auto same = signed_with(key, signature); !same) return same;
  const FileDescriptor fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(last_os_error_text());
  bool good = false;
  if (signature.algorithm == MinisignAlgorithm::prehashed) {
    const auto hash = blake2b_of(fd.get());
    if (!hash) return std::unexpected(hash.error());
    // The signed message here is the 64-byte hash, not the file's content.
    good = crypto_sign_verify_detached(signature.signature.data(), hash->data(), hash->size(), key.key.data()) == 0;
  } else {
    const auto verified = verify_legacy(key, signature, fd.get());
    if (!verified) return std::unexpected(verified.error());
    good = *verified;
  }
  if (!good) return std::unexpected(std::string("the package's signature does not match it"));
  // Success therefore means that both the file and the trusted comment were verified with `key`.
  return verify_trusted_comment(key, signature);
}

}  // namespace tonwick
