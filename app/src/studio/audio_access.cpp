/*
 * Hands out a take's WAV file in base64 chunks, and only for a session and take pair that has been
 * granted. A local action adds or removes the pair in the store's audio_grants, which are never
 * saved, so grants end with the program. A read resolves the pair, tests the grant and then cuts
 * one chunk from the file; the digest returned with it ties later chunks to the same content.
 */
#include "studio/audio_access.h"

#include "studio/snapshots.h"
#include "util/digest.h"
#include "util/os_error.h"

namespace tonwick {
namespace {

using Answer = std::expected<Json, std::string>;

// A multiple of 3, so a full chunk encodes without base64 padding: 196608 bytes give 262144
// characters.
constexpr std::uint64_t kChunkBytes = 196'608;
constexpr std::uint64_t kMaxAudioBytes = 67'108'864;

// "<session id>:<take id>" exactly as the arguments write them.
std::string grant_text(const Json& arguments) {
  return optional_string_arg(arguments, "session_id") + ":" + optional_string_arg(arguments, "take_id");
}

Answer set_audio_grant(Studio& studio, const Json& arguments) {
  if (auto resolved = studio.store.resolve_session_take(arguments, true); !resolved) {
    return std::unexpected(resolved.error());
  }
  if (!studio.store.db.permissions.enabled) return std::unexpected("mcp_disabled");
  // Only a session the assistant can see may carry grants.
  if (!studio.store.find_session(optional_string_arg(arguments, "session_id"), false)) {
    return std::unexpected("mcp_disabled");
  }
  // Anything but true, a missing member included, takes the grant away.
  if (member_is_true(arguments, "allowed")) {
    studio.store.audio_grants.insert(grant_text(arguments));
  } else {
    studio.store.audio_grants.erase(grant_text(arguments));
  }
  return studio_view_answer();
}

// The offset of the chunk asked for; later chunks must name the digest of the first.
std::expected<std::uint64_t, std::string> chunk_offset(const Json& arguments, std::uint64_t total) {
  const std::uint64_t offset = as_non_negative_integer(member_or_null(arguments, "offset_bytes")).value_or(0);
  // An offset equal to the total is accepted and yields an empty, complete chunk.
  if (offset > total) return std::unexpected("invalid_audio_offset");
  const auto expected_digest = string_member(arguments, "expected_sha256");
  if (offset != 0 && (!expected_digest || expected_digest->empty())) return std::unexpected("invalid_audio_offset");
  return offset;
}

Answer read_audio_chunk(const Studio& studio, const std::string& take_id, const Json& arguments) {
  // Only the id is tested here, to answer "invalid_take_id"; the bytes come through the store's
  // open folder.
  if (const auto path = studio.store.take_audio_path(take_id); !path) return std::unexpected(path.error());
  const auto bytes = studio.store.read_take(take_id);
  if (!bytes) return std::unexpected(os_error_text(bytes.error()));
  const std::uint64_t total = bytes->size();
  if (total > kMaxAudioBytes) return std::unexpected("audio_too_large");
  // Taken over the whole file on every call, so a change anywhere in it between two chunks shows,
  // not just one inside the chunk.
  const std::string digest = sha256_hex(*bytes);
  const auto offset = chunk_offset(arguments, total);
  if (!offset) return std::unexpected(offset.error());
  if (find_member(arguments, "expected_sha256") != nullptr &&
      string_member(arguments, "expected_sha256").value_or("") != digest) {
    return std::unexpected("audio_changed");
  }
  // For 500000 bytes the chunks start at 0, 196608 and 393216; the last ends at 500000, holds
  // 106784 bytes and is complete.
  const std::uint64_t next = std::min(total, *offset + kChunkBytes);
  return Json{{"complete", *offset + kChunkBytes >= total},
              {"data_base64", base64_encode(std::string_view(*bytes).substr(*offset, next - *offset))},
              {"mime_type", "audio/wav"},
              {"next_offset_bytes", next},
              {"offset_bytes", *offset},
              {"sha256", digest},
              {"take_id", take_id},
              {"total_bytes", total}};
}

Answer granted_audio(Studio& studio, std::string_view name, const Json& arguments, bool local) {
  if (auto resolved = studio.store.resolve_session_take(arguments, local); !resolved) {
    return std::unexpected(resolved.error());
  }
  const auto take_id = required_string_arg(arguments, "take_id");
  if (!take_id) return std::unexpected(take_id.error());
  const bool granted = studio.store.audio_grants.contains(grant_text(arguments));
  if (name == "get_recording_audio_access") {
    return Json{
        {"allowed", granted}, {"session_id", optional_string_arg(arguments, "session_id")}, {"take_id", *take_id}};
  }
  // Applies to local callers too.
  if (!granted) return std::unexpected("audio_access_denied");
  return read_audio_chunk(studio, *take_id, arguments);
}

}  // namespace

std::optional<Answer> answer_audio_access_action(Studio& studio, std::string_view name, const Json& arguments,
                                                 bool local) {
  if (name == "get_recording_audio_access" || name == "read_recording_audio") {
    return granted_audio(studio, name, arguments, local);
  }
  // From a caller that is not local this name falls through to nullopt, like any name not handled
  // here, so the assistant cannot grant itself access through it.
  if (local && name == "local_audio_grant") return set_audio_grant(studio, arguments);
  return std::nullopt;
}

}  // namespace tonwick
