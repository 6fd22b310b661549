/*
 * Reads text arguments and finds sessions and recordings by id, checking access on the way. With
 * `local` set, the checks for sharing and for the library permission don't apply. Results are
 * positions in the vectors of `db`, so they hold only until those vectors change; failures are
 * short error codes. resolve_session_take() builds on the other lookups and adds the check that
 * both belong together.
 */
#include "store/store.h"

#include "store/tool_rules.h"
#include "text/unicode_text.h"

namespace tonwick {

std::expected<std::string, std::string> required_string_arg(const Json& arguments, std::string_view member) {
  const auto text = string_member(arguments, member);
  // Blank text counts as missing: a "title" of spaces gives "missing_title".
  if (!text || is_blank(*text)) return std::unexpected("missing_" + std::string(member));
  return std::string(*text);
}

std::string optional_string_arg(const Json& object, std::string_view member) {
  return std::string(string_member(object, member).value_or(""));
}

std::expected<std::size_t, std::string> Store::find_session(std::string_view id, bool local) const {
  for (std::size_t i = 0; i < db.sessions.size(); ++i) {
    const Json& session = db.sessions[i];
    if (string_member(session, "id") != id) continue;
    if (!local && !member_is_true(session, "shared")) return std::unexpected("session_not_shared");
    return i;
  }
  return std::unexpected("session_not_found");
}

std::expected<std::size_t, std::string> Store::find_recording(std::string_view id, bool local) const {
  for (std::size_t i = 0; i < db.recordings.size(); ++i) {
    const Json& recording = db.recordings[i];
    // A recording in the trash is passed over, so its id gives "recording_not_found" even for a
    // local caller.
    if (string_member(recording, "id") != id || recording_in_trash(recording)) continue;
    if (db.permissions.library || local) return i;
    // Without the library permission a recording can be reached only through a shared session
    // whose id equals its "session_id".
    const Json take_session = member_or_null(recording, "session_id");
    for (const Json& session : db.sessions) {
      if (member_is_true(session, "shared") && json_strict_equal(member_or_null(session, "id"), take_session)) {
        return i;
      }
    }
    return std::unexpected("recording_access_denied");
  }
  return std::unexpected("recording_not_found");
}

std::expected<std::pair<std::size_t, std::size_t>, std::string> Store::resolve_session_take(const Json& arguments,
                                                                                             bool local) const {
  // The session is settled before the take is looked at, so arguments with neither id give
  // "missing_session_id".
  const auto session_id = required_string_arg(arguments, "session_id");
  if (!session_id) return std::unexpected(session_id.error());
  const auto session = find_session(*session_id, local);
  if (!session) return std::unexpected(session.error());
  const auto take_id = required_string_arg(arguments, "take_id");
  if (!take_id) return std::unexpected(take_id.error());
  const auto take = find_recording(*take_id, local);
  if (!take) return std::unexpected(take.error());
  const Json take_session = member_or_null(db.recordings[*take], "session_id");
  // Both can exist and be open to the caller and still not belong together; a take without a
  // session belongs to none.
  if (take_session.is_null() || !json_strict_equal(take_session, member_or_null(db.sessions[*session], "id"))) {
    return std::unexpected("take_not_in_session");
  }
  return std::pair{*session, *take};
}

}  // namespace tonwick
