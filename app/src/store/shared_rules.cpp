/*
 * Holds the checks and views that the tool handlers have in common. The lookups turn an id
 * argument into a position in the database, and the validators return an error code or nothing, so
 * handlers can run them before they write. The view functions work on copies and strip members
 * that callers should get through other tools or not at all. page_items gives the list tools one
 * form of paging.
 */
#include "store/tool_rules.h"

#include "text/unicode_text.h"
#include "util/utf8.h"

#include <algorithm>

namespace tonwick {
namespace {

// Counted in code points, so an accented or non-Latin letter does not use up more of the limit for
// taking several bytes.
constexpr std::size_t kMaxTagLength = 25;
constexpr std::size_t kPageSize = 50;
constexpr std::uint64_t kPresetSlots = 3;

bool is_valid_tag(const Json& tag) {
  if (!tag.is_string()) return false;
  const auto& text = tag.get_ref<const std::string&>();
  return !is_blank(text) && code_point_length(text) <= kMaxTagLength;
}

Json without_members(const Json& record, std::initializer_list<std::string_view> names) {
  // The copy is what gets trimmed; the stored record keeps all its members. Anything other than an
  // object is returned unchanged.
  Json view = record;
  if (!view.is_object()) return view;
  for (const std::string_view name : names) {
    if (auto found = view.find(name); found != view.end()) view.erase(found);
  }
  return view;
}

}  // namespace

// Returns the id along with the position because callers need both. The position holds only until
// a session is inserted or removed, and new_session inserts at the front.
std::expected<NamedSession, std::string> find_named_session(const Store& store, const Json& arguments, bool local) {
  auto id = required_string_arg(arguments, "session_id");
  if (!id) return std::unexpected(id.error());
  const auto index = store.find_session(*id, local);
  if (!index) return std::unexpected(index.error());
  return NamedSession{std::move(*id), *index};
}

std::expected<std::size_t, std::string> find_named_recording(const Store& store, const Json& arguments, bool local) {
  const auto id = required_string_arg(arguments, "take_id");
  if (!id) return std::unexpected(id.error());
  return store.find_recording(*id, local);
}

// Guards against overwriting a change the caller has not seen. Callers give the record a new
// revision after each edit, so the same expected_revision works once and then yields
// "revision_conflict".
RuleResult check_expected_revision(const Json& record, std::string_view revision_member, const Json& arguments) {
  const auto expected = required_string_arg(arguments, "expected_revision");
  if (!expected) return std::unexpected(expected.error());
  if (*expected != string_member(record, revision_member).value_or("")) return std::unexpected("revision_conflict");
  return {};
}

RuleResult validate_tag_list(const Json& value) {
  // An empty list is valid and is how tags are cleared. One bad tag refuses the whole list.
  if (!value.is_array() || value.size() > kMaxTags || !std::ranges::all_of(value, is_valid_tag)) {
    return std::unexpected("invalid_tags");
  }
  return {};
}

RuleResult validate_category_value(const Database& db, const Json& value) {
  // Null means no category and is accepted; any other value must be the name of a category that
  // exists in the database.
  if (value.is_null()) return {};
  if (!value.is_string()) return std::unexpected("invalid_category");
  if (!db.categories.contains(value.get_ref<const std::string&>())) return std::unexpected("category_not_found");
  return {};
}

RuleResult set_selected_preset(Database& db, const Json& value) {
  if (value.is_null()) {
    db.selected_preset.reset();
    return {};
  }
  const auto slot = as_non_negative_integer(value);
  // Slots run from 1 to 3, so 0 and 4 are both refused. The earlier selection is still in place
  // then, because the write comes last.
  if (!slot || *slot < 1 || *slot > kPresetSlots) return std::unexpected("invalid_preset");
  db.selected_preset = *slot;
  return {};
}

Json page_items(const Json::array_t& items, const Json& arguments, std::string_view key) {
  const Json* offset_member = find_member(arguments, "offset");
  // An offset that is missing or not a non-negative integer starts from the beginning and is no
  // error.
  const std::uint64_t offset = offset_member ? as_non_negative_integer(*offset_member).value_or(0) : 0;
  const std::size_t total = items.size();
  // Limited to the total while still 64 bits wide, so the cast cannot cut off a large offset where
  // size_t is smaller. It also keeps the iterators below within the list.
  const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(offset, total));
  // With 120 items, offset 100 gives items 100 to 119, next_offset 120 and has_more false.
  const std::size_t end = std::min(total, start + kPageSize);
  Json::array_t page(items.begin() + static_cast<std::ptrdiff_t>(start),
                     items.begin() + static_cast<std::ptrdiff_t>(end));
  // An offset past the end gives an empty page whose next offset is the end.
  const std::size_t next_offset = end;
  return Json{{std::string(key), std::move(page)},
              {"total", total},
              {"next_offset", next_offset},
              {"has_more", next_offset < total}};
}

Json recording_public_view(const Json& recording) {
  return without_members(recording, {"waveform", "reflection", "reflection_revision", "deleted_at"});
}

// The event log is left out because it is read through events_after; the notes remain in the view.
Json session_public_view(const Json& session) { return without_members(session, {"events"}); }

std::optional<std::uint64_t> take_length_ms(const Json& recording) {
  const Json* duration = find_member(recording, "duration_ms");
  const auto length = duration ? as_non_negative_integer(*duration) : std::nullopt;
  // A length above the limit is treated as unknown, not cut down to the limit, so get_summary
  // counts it as 0.
  if (!length || *length > kLongestTakeMs) return std::nullopt;
  return length;
}

bool recording_in_trash(const Json& recording) {
  const Json* deleted_at = find_member(recording, "deleted_at");
  // A missing or null deleted_at means the take is not in the trash; any other value, whatever its
  // type, means it is.
  return deleted_at != nullptr && !deleted_at->is_null();
}

void remove_entry_by_note_id(Json::array_t& notes, const Json& arguments) {
  const Json note_id = member_or_null(arguments, "note_id");
  // Goes through the whole list and keeps the order of the notes that stay. If none matches, the
  // list is unchanged and no error is reported.
  std::erase_if(notes, [&](const Json& note) { return json_strict_equal(member_or_null(note, "id"), note_id); });
}

}  // namespace tonwick
