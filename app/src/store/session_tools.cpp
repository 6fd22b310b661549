/*
 * Creates, activates, changes, ends and reports on practice sessions. Handlers look up the named
 * session, edit its record in store.db and answer with a public view or a small status object.
 * Several tools share one body: new_session makes a record and prepare_session activates an
 * existing one, with start_practice choosing between them. Ending and resuming also append to the
 * session's event log, which get_practice_events reads. Activating an existing session replaces
 * store.active_session and closes any open comparison.
 */
#include "store/tool_families.h"
#include "store/tool_rules.h"
#include "util/clock.h"
#include "util/uuid.h"

#include <array>
#include <limits>

namespace tonwick {
namespace {

using ToolResult = Store::ToolResult;

// Falls back to 0 for a missing or unusable number, as events_after does, so the cursor handed out
// here agrees with the one used for reading.
std::uint64_t session_sequence(const Json& session) {
  const Json* sequence = find_member(session, "sequence");
  return sequence ? as_non_negative_integer(*sequence).value_or(0) : 0;
}

Json session_answer(const std::string& id, const Json& session, bool ready, std::string event_cursor) {
  return Json{{"session_id", id},
              {"session", session_public_view(session)},
              {"ready", ready},
              {"event_cursor", std::move(event_cursor)}};
}

bool has_ended(const Json& session) { return string_member(session, "status") == "ended"; }

// The record is built on the side and inserted only after all three texts are accepted, so a
// missing title, script or goal leaves no half-made session.
ToolResult new_session(Store& store, const Json& arguments, bool local, bool make_active) {
  const std::string id = new_id();
  Json session{{"id", id},
               {"session_id", id},
               {"shared", !local},
               {"status", "active"},
               {"recording_category", nullptr},
               {"recording_tags", Json::array()},
               {"notes", Json::array()},
               {"events", Json::array()},
               {"sequence", 0},
               {"created_at", now_ms()}};
  for (const std::string_view member : {"title", "script", "goal"}) {
    auto text = required_string_arg(arguments, member);
    if (!text) return std::unexpected(text.error());
    session[std::string(member)] = std::move(*text);
  }
  session["revision"] = new_id();
  // Goes in at the front, so newer sessions come first. This shifts every other session by one: an
  // index or reference taken before this line must not be used after it. A copy is inserted, which
  // leaves the local record for the answer.
  store.db.sessions.insert(store.db.sessions.begin(), session);
  if (make_active) store.active_session = id;
  // A new session has sequence 0, so cursor "0" lets the caller read its log from the first event.
  return session_answer(id, session, make_active, "0");
}

// The two differ only for a session that has ended: prepare refuses it, resume opens it again.
enum class Preparation { prepare, resume };

// Common body of start_practice, prepare_recording and resume_session for a session that already
// exists. A session that is still active passes through either mode without a new event.
ToolResult prepare_session(Store& store, const Json& arguments, bool local, Preparation preparation) {
  auto found = find_named_session(store, arguments, local);
  if (!found) return std::unexpected(found.error());
  Json& session = store.db.sessions[found->index];
  if (has_ended(session)) {
    if (preparation == Preparation::prepare) return std::unexpected("session_ended");
    session["status"] = "active";
    // Raises the sequence in the same record that the reference above points to, which matters for
    // the cursor returned at the end.
    store.append_session_event(found->id, "session.resumed", std::nullopt);
  }
  // Without the member the selected preset stays as it is; a null clears it.
  if (const Json* slot = find_member(arguments, "preset_slot")) {
    if (auto selected = set_selected_preset(store.db, *slot); !selected) return std::unexpected(selected.error());
  }
  store.active_session = found->id;
  // Cleared whichever session the comparison belonged to, including the one being activated.
  store.comparison_take_ids.clear();
  store.comparison_session_id.reset();
  // Read after the possible resume event. If the sequence was 7, resuming an ended session makes
  // it 8 and returns "8", so the caller's next read starts after its own resume.
  return session_answer(found->id, session, true, std::to_string(session_sequence(session)));
}

ToolResult create_session(Store& store, const Json& arguments, bool local) {
  // The new session does not become the active one and is reported as not ready; it takes
  // start_practice or prepare_recording to activate it.
  return new_session(store, arguments, local, false);
}

ToolResult start_practice(Store& store, const Json& arguments, bool local) {
  const auto session_id = string_member(arguments, "session_id");
  // An empty session_id counts as none and starts a new session, while a non-empty one must name
  // an existing session.
  if (!session_id || session_id->empty()) return new_session(store, arguments, local, true);
  return prepare_session(store, arguments, local, Preparation::prepare);
}

ToolResult prepare_recording(Store& store, const Json& arguments, bool local) {
  return prepare_session(store, arguments, local, Preparation::prepare);
}

ToolResult resume_session(Store& store, const Json& arguments, bool local) {
  return prepare_session(store, arguments, local, Preparation::resume);
}

ToolResult update_session(Store& store, const Json& arguments, bool local) {
  auto found = find_named_session(store, arguments, local);
  if (!found) return std::unexpected(found.error());
  // Category and tags are both checked before the first write, so a bad tag list cannot leave a
  // new category behind.
  if (const Json* category = find_member(arguments, "recording_category")) {
    if (auto valid = validate_category_value(store.db, *category); !valid) return std::unexpected(valid.error());
  }
  if (const Json* tags = find_member(arguments, "recording_tags")) {
    if (auto valid = validate_tag_list(*tags); !valid) return std::unexpected(valid.error());
  }
  Json& session = store.db.sessions[found->index];
  for (const std::string_view member : {"title", "script", "goal", "recording_category", "recording_tags"}) {
    // Members absent from the arguments keep their stored value, so a caller can send just what
    // changes.
    if (const Json* value = find_member(arguments, member)) session[std::string(member)] = *value;
  }
  // Renewed on every accepted call, even if no member was given.
  session["revision"] = new_id();
  return session_public_view(session);
}

ToolResult end_session(Store& store, const Json& arguments, bool local) {
  auto found = find_named_session(store, arguments, local);
  if (!found) return std::unexpected(found.error());
  Json& session = store.db.sessions[found->index];
  // Ending a session twice gives the same answer but logs a single "session.ended" event.
  if (!has_ended(session)) {
    session["status"] = "ended";
    store.append_session_event(found->id, "session.ended", std::nullopt);
  }
  return Json{{"session_id", found->id}, {"session_status", "ended"}};
}

ToolResult get_session(Store& store, const Json& arguments, bool local) {
  auto found = find_named_session(store, arguments, local);
  if (!found) return std::unexpected(found.error());
  return session_public_view(store.db.sessions[found->index]);
}

ToolResult list_sessions(Store& store, const Json& /*arguments*/, bool local) {
  Json::array_t sessions;
  for (const Json& session : store.db.sessions) {
    // Local callers see every session, others only the shared ones. The list is not paged.
    if (local || member_is_true(session, "shared")) sessions.push_back(session_public_view(session));
  }
  return Json{{"sessions", std::move(sessions)}};
}

struct SessionTakes {
  std::string session_id;
  Json::array_t takes;  // public views, outside the trash, newest first
};

// Shared by list_takes and get_summary, so both work on the same set of takes. The order is that
// of store.db.recordings, which the loop leaves as it is.
std::expected<SessionTakes, std::string> session_takes(Store& store, const Json& arguments, bool local) {
  auto found = find_named_session(store, arguments, local);
  if (!found) return std::unexpected(found.error());
  SessionTakes result{found->id, {}};
  for (const Json& recording : store.db.recordings) {
    if (string_member(recording, "session_id") == result.session_id && !recording_in_trash(recording)) {
      result.takes.push_back(recording_public_view(recording));
    }
  }
  return result;
}

ToolResult list_takes(Store& store, const Json& arguments, bool local) {
  const auto found = session_takes(store, arguments, local);
  if (!found) return std::unexpected(found.error());
  // The views are filtered first and paged afterwards, so the total is the number of takes in this
  // session.
  return page_items(found->takes, arguments, "takes");
}

ToolResult get_summary(Store& store, const Json& arguments, bool local) {
  const auto found = session_takes(store, arguments, local);
  if (!found) return std::unexpected(found.error());
  std::uint64_t total = 0;
  for (const Json& take : found->takes) {
    // A take with no usable length adds 0 but still counts in take_count. The public view keeps
    // duration_ms, so the length can be read from it.
    const std::uint64_t ms = take_length_ms(take).value_or(0);
    // Hand-edited durations must not wrap the sum around.
    total = ms > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                  : total + ms;
  }
  return Json{{"session_id", found->session_id},
              {"take_count", found->takes.size()},
              {"duration_ms", total},
              {"total_duration_ms", total},
              {"audio_evaluated", false}};
}

ToolResult get_practice_events(Store& store, const Json& arguments, bool local) {
  return store.events_after(arguments, local);
}

// Maps each tool name to its handler; one handler may stand under two names. The array has static
// storage, so the span handed out by session_tools does not dangle.
constexpr std::array kSessionTools = {
    ToolEntry{"create_session", create_session},
    ToolEntry{"start_practice", start_practice},
    ToolEntry{"prepare_recording", prepare_recording},
    ToolEntry{"resume_session", resume_session},
    ToolEntry{"update_session", update_session},
    ToolEntry{"end_session", end_session},
    ToolEntry{"get_session", get_session},
    ToolEntry{"list_sessions", list_sessions},
    ToolEntry{"list_takes", list_takes},
    ToolEntry{"get_summary", get_summary},
    ToolEntry{"get_practice_events", get_practice_events},
    // The MCP server waits by repeating reads; the store answers both names alike.
    ToolEntry{"wait_for_practice_event", get_practice_events},
};

}  // namespace

std::span<const ToolEntry> session_tools() { return kSessionTools; }

}  // namespace tonwick
