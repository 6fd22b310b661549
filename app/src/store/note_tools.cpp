/*
 * Stores notes on a session, rewrites suggestions, edits a take's reflection and reads both back
 * together. The handlers turn the ids in the arguments into positions in store.db, check the input
 * and then work on the JSON records in place. Notes sit in the session's "notes" list, while a
 * reflection is a member of the recording itself. Changing a stored suggestion or reflection needs
 * the current revision and puts a new one in its place, so a second edit must use the revision
 * returned by the first.
 */
#include "store/tool_families.h"
#include "store/tool_rules.h"
#include "util/clock.h"
#include "util/utf8.h"
#include "util/uuid.h"

#include <array>

namespace tonwick {
namespace {

using ToolResult = Store::ToolResult;

// Counted in code points, not bytes, over the whole reflection as it would be stored, including
// earlier text and the joining newline.
constexpr std::size_t kMaxReflectionLength = 20000;

// Returns a reference, so the fallback is a static empty list that outlives the call. A session
// with missing or malformed notes then reads as one without notes.
const Json::array_t& notes_of(const Json& session) {
  static const Json::array_t kNoNotes;
  const Json* notes = find_member(session, "notes");
  return notes != nullptr && notes->is_array() ? notes->get_ref<const Json::array_t&>() : kNoNotes;
}

bool is_suggestion_for(const Json& note, const Json& take_id) {
  return string_member(note, "kind") == "suggestion" && json_strict_equal(member_or_null(note, "take_id"), take_id);
}

// All arguments are checked before the session is touched, so a refused call adds no note. The
// take is optional, but a given one must resolve within the same session.
ToolResult save_note(Store& store, const Json& arguments, bool local) {
  const auto session = find_named_session(store, arguments, local);
  if (!session) return std::unexpected(session.error());
  if (find_member(arguments, "take_id") != nullptr) {
    if (const auto resolved = store.resolve_session_take(arguments, local); !resolved) {
      return std::unexpected(resolved.error());
    }
  }
  auto kind = required_string_arg(arguments, "kind");
  if (!kind) return std::unexpected(kind.error());
  auto text = required_string_arg(arguments, "text");
  if (!text) return std::unexpected(text.error());

  // operator[] creates a null member when "notes" is absent, which the next line turns into an
  // empty list.
  Json& notes = store.db.sessions[session->index]["notes"];
  if (notes.is_null()) notes = Json::array();
  // A hand-edited session whose notes are not a list is left as it is.
  if (!notes.is_array()) return std::unexpected("invalid_session_notes");
  Json note{{"id", new_id()},
            {"kind", std::move(*kind)},
            {"text", std::move(*text)},
            {"take_id", member_or_null(arguments, "take_id")},
            {"revision", new_id()},
            {"created_at", now_ms()},
            {"author", "ai"}};
  notes.push_back(note);
  return note;
}

ToolResult update_ai_suggestion(Store& store, const Json& arguments, bool local) {
  const auto resolved = store.resolve_session_take(arguments, local);
  if (!resolved) return std::unexpected(resolved.error());
  const Json* note_id = find_member(arguments, "note_id");
  if (note_id == nullptr) return std::unexpected("suggestion_not_found");
  // Points into the session's own list, so the writes at the end change the stored note. Nothing
  // may add or remove notes while it is in use.
  Json* suggestion = nullptr;
  Json* notes = find_member(store.db.sessions[resolved->first], "notes");
  if (notes != nullptr && notes->is_array()) {
    const Json take_id = member_or_null(arguments, "take_id");
    for (Json& note : *notes) {
      // The id alone is not enough: the note must also be a suggestion for the take named in the
      // arguments. Other kinds of note get the same answer as an unknown id.
      if (json_strict_equal(member_or_null(note, "id"), *note_id) && is_suggestion_for(note, take_id)) {
        suggestion = &note;
        break;
      }
    }
  }
  if (suggestion == nullptr) return std::unexpected("suggestion_not_found");
  if (auto checked = check_expected_revision(*suggestion, "revision", arguments); !checked) {
    return std::unexpected(checked.error());
  }
  auto text = required_string_arg(arguments, "text");
  if (!text) return std::unexpected(text.error());
  (*suggestion)["text"] = std::move(*text);
  (*suggestion)["revision"] = new_id();
  return *suggestion;
}

ToolResult update_take_reflection(Store& store, const Json& arguments, bool local) {
  const auto resolved = store.resolve_session_take(arguments, local);
  if (!resolved) return std::unexpected(resolved.error());
  Json& take = store.db.recordings[resolved->second];
  if (auto checked = check_expected_revision(take, "reflection_revision", arguments); !checked) {
    return std::unexpected(checked.error());
  }
  const auto text = string_member(arguments, "text");
  if (!text) return std::unexpected("missing_text");
  const std::string current(string_member(take, "reflection").value_or(""));
  // Any mode other than "replace" appends. An empty reflection is replaced in either case, so the
  // text never starts with a stray newline.
  const bool replace = optional_string_arg(arguments, "mode") == "replace" || current.empty();
  // With "Good tone" stored and "Slow down" given, replacing yields "Slow down" and appending
  // yields both on separate lines.
  std::string reflection = replace ? std::string(*text) : current + "\n" + std::string(*text);
  // The joined text is measured, not the addition: 19995 stored code points plus the newline and 4
  // more make 20000 and pass, while 5 more are refused. The take is still unchanged here.
  if (code_point_length(reflection) > kMaxReflectionLength) return std::unexpected("reflection_too_long");
  take["reflection"] = std::move(reflection);
  take["reflection_revision"] = new_id();
  return Json{{"reflection", take["reflection"]}, {"reflection_revision", take["reflection_revision"]}};
}

ToolResult get_take_feedback(Store& store, const Json& arguments, bool local) {
  const auto resolved = store.resolve_session_take(arguments, local);
  if (!resolved) return std::unexpected(resolved.error());
  const Json& take = store.db.recordings[resolved->second];
  const Json take_id = member_or_null(take, "id");
  Json::array_t suggestions;
  for (const Json& note : notes_of(store.db.sessions[resolved->first])) {
    if (is_suggestion_for(note, take_id)) suggestions.push_back(note);
  }
  // Only the suggestions are paged; suggestion_count below is the full number. With 70 suggestions
  // the first call returns 50 and next_offset 50, the second returns 20 and next_offset 70, which
  // equals the count and marks the end.
  Json page = page_items(suggestions, arguments, "suggestions");
  const Json reflection = member_or_null(take, "reflection");
  return Json{{"take_id", take_id},
              {"session_id", member_or_null(arguments, "session_id")},
              {"user_reflection", reflection},
              {"reflection", reflection},
              {"reflection_revision", member_or_null(take, "reflection_revision")},
              {"suggestions", page["suggestions"]},
              {"ai_suggestions", page["suggestions"]},
              {"suggestion_count", suggestions.size()},
              {"next_offset", page["next_offset"]},
              {"audio_evaluated", false}};
}

// Every handler shares one signature, which lets the table pair a tool name with a plain function.
// The array has static storage, so the span returned by note_tools stays valid.
constexpr std::array kNoteTools = {
    ToolEntry{"save_note", save_note},
    ToolEntry{"update_ai_suggestion", update_ai_suggestion},
    ToolEntry{"update_take_reflection", update_take_reflection},
    ToolEntry{"get_take_feedback", get_take_feedback},
};

}  // namespace

std::span<const ToolEntry> note_tools() { return kNoteTools; }

}  // namespace tonwick
