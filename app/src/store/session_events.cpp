/*
 * Keeps a numbered event log inside each session and lets readers follow it with a cursor.
 * append_session_event gives an event the next number and drops the oldest once the log is full.
 * events_after returns what lies beyond the reader's cursor, in portions, with the cursor to send
 * next time. A reader whose cursor no longer fits the log gets resync_required and no events, and
 * continues from the latest number.
 */
#include "store/store.h"

#include "util/clock.h"

#include <charconv>
#include <limits>

namespace tonwick {
namespace {

// Bounds each session's log, and with it how far a reader can fall behind before it must resync.
constexpr std::size_t kHeldEvents = 256;
constexpr std::size_t kEventsPerRead = 100;

// "+"? digits, at most 18446744073709551615.
std::optional<std::uint64_t> parse_cursor(std::string_view text) {
  // from_chars does not accept a leading plus, so one is removed by hand. A second plus fails the
  // digit check.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  // from_chars stops at the first character that is no digit and still reports success, so "12x"
  // would read as 12 without this loop.
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // Only digits are left by now, so the remaining failure is a value too large for 64 bits.
  if (result.ec != std::errc{}) return std::nullopt;
  return value;
}

// Serves both kinds of record: a session's "sequence" is the last number given out, an event's is
// its own number.
std::optional<std::uint64_t> sequence_of(const Json& record) {
  const Json* sequence = find_member(record, "sequence");
  return sequence ? as_non_negative_integer(*sequence) : std::nullopt;
}

const Json::array_t& held_events(const Json& session) {
  static const Json::array_t kNoEvents;
  const Json* events = find_member(session, "events");
  return events != nullptr && events->is_array() ? events->get_ref<const Json::array_t&>() : kNoEvents;
}

// True when reading cannot continue from `cursor`: it is ahead of the log, or
// events after it have already been dropped.
bool needs_resync(std::uint64_t cursor, std::uint64_t latest, const Json::array_t& events) {
  if (cursor > latest) return true;
  // After 300 events the log holds 45 to 300. Cursor 44 can go on, since the next event is 45;
  // cursor 43 cannot, because event 44 is gone.
  const std::optional<std::uint64_t> first = events.empty() ? std::nullopt : sequence_of(events.front());
  // cursor + 1 < first, written so that no sum can overflow.
  if (first) return *first > 0 && cursor < *first - 1;
  return cursor < latest;  // first counts as latest + 1
}

}  // namespace

// Changes the session inside db.sessions and does nothing if the id is not found. It adds no
// session, so references the caller holds to sessions stay valid.
void Store::append_session_event(std::string_view session_id, std::string_view type,
                                 std::optional<std::string_view> take_id) {
  for (Json& session : db.sessions) {
    if (string_member(session, "id") != session_id) continue;
    const std::uint64_t previous = sequence_of(session).value_or(0);
    // Numbers are never reused: a log whose numbers are spent takes no more events.
    if (previous == std::numeric_limits<std::uint64_t>::max()) return;
    const std::uint64_t sequence = previous + 1;
    // Stored before the list is examined, so the number moves on even when the log cannot be
    // written. Readers behind it are then told to resync and do not miss the event unnoticed.
    session["sequence"] = sequence;
    Json& events = session["events"];
    if (events.is_null()) events = Json::array();
    if (!events.is_array()) return;  // a hand-edited log is kept as it is
    events.push_back(Json{{"created_at", now_ms()},
                          {"cursor", std::to_string(sequence)},
                          {"sequence", sequence},
                          {"take_id", take_id ? Json(std::string(*take_id)) : Json(nullptr)},
                          {"type", std::string(type)}});
    auto& list = events.get_ref<Json::array_t&>();
    // One event goes in and at most one comes out, so a full log stays at 256.
    if (list.size() > kHeldEvents) list.erase(list.begin());
    return;
  }
}

Store::ToolResult Store::events_after(const Json& arguments, bool local) const {
  const auto session_id = required_string_arg(arguments, "session_id");
  if (!session_id) return std::unexpected(session_id.error());
  const auto index = find_session(*session_id, local);
  if (!index) return std::unexpected(index.error());
  const Json& session = db.sessions[*index];

  const std::uint64_t latest = sequence_of(session).value_or(0);
  // Without after_cursor the read starts at the latest number, which gives a new reader its
  // position and no old events.
  std::uint64_t cursor = latest;
  if (const Json* after = find_member(arguments, "after_cursor")) {
    const auto parsed = after->is_string() ? parse_cursor(after->get_ref<const std::string&>()) : std::nullopt;
    if (!parsed) return std::unexpected("invalid_cursor");
    cursor = *parsed;
  }

  const Json::array_t& events = held_events(session);
  const bool resync = needs_resync(cursor, latest, events);
  Json::array_t taken;
  std::uint64_t next_cursor = latest;
  if (!resync) {
    std::optional<std::uint64_t> last_taken;
    for (const Json& event : events) {
      // With events 1 to 150 and cursor 0, the first read returns 1 to 100, cursor "100" and
      // has_more true; the next returns 101 to 150 and has_more false.
      if (taken.size() == kEventsPerRead) break;
      const auto sequence = sequence_of(event);
      if (!sequence || *sequence <= cursor) continue;
      Json copy = event;
      // An event stays in the sequence even if this caller can no longer find its take. Only the
      // take id is blanked, and in the copy, not in the log.
      if (const auto take_id = string_member(event, "take_id"); take_id && !find_recording(*take_id, local)) {
        copy["take_id"] = nullptr;
      }
      taken.push_back(std::move(copy));
      last_taken = sequence;
    }
    // Advances only as far as the events handed over, so the rest of a long log is not skipped. If
    // none were taken, the cursor stays at the latest number.
    if (last_taken) next_cursor = *last_taken;
  }

  const std::string next = std::to_string(next_cursor);
  return Json{
      {"access_epoch", access_epoch},
      {"active", active_session.has_value() && string_member(session, "id") == *active_session},
      {"cursor", next},
      {"event_cursor", next},
      {"events", std::move(taken)},
      {"has_more", next_cursor < latest},
      {"resync_required", resync},
      {"session_id", member_or_null(session, "id")},
      {"session_status", member_or_null(session, "status")},
      {"transcription_options", Json{{"automatic", false}, {"download_model", false}, {"supported", false}}},
  };
}

}  // namespace tonwick
