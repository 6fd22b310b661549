#pragma once

// Rules shared by the library tools: revision checks, tag and category values,
// preset slots, paging and the public views of takes and sessions.

#include "store/store.h"
#include "util/json.h"

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace tonwick {

using RuleResult = std::expected<void, std::string>;

// The most tags a take, a session or a preset carries.
inline constexpr std::size_t kMaxTags = 12;

// The session named by the `session_id` argument, as Store::find_session finds it.
struct NamedSession {
  std::string id;
  std::size_t index;
};
std::expected<NamedSession, std::string> find_named_session(const Store& store, const Json& arguments, bool local);

// The index of the take named by the `take_id` argument, as Store::find_recording finds it.
std::expected<std::size_t, std::string> find_named_recording(const Store& store, const Json& arguments, bool local);

// The `expected_revision` argument must equal the record's `revision_member` text
// ("" when it is not a string): "missing_expected_revision" or "revision_conflict".
RuleResult check_expected_revision(const Json& record, std::string_view revision_member, const Json& arguments);

// At most 12 non-blank strings of at most 25 characters each, else "invalid_tags".
RuleResult validate_tag_list(const Json& value);

// null, or the name of an existing category: "category_not_found", "invalid_category".
RuleResult validate_category_value(const Database& db, const Json& value);

// null or 1 to 3 becomes `selected_preset`; anything else is "invalid_preset".
RuleResult set_selected_preset(Database& db, const Json& value);

// At most 50 items from the `offset` argument on, under `key`, with
// "total", "next_offset" and "has_more".
Json page_items(const Json::array_t& items, const Json& arguments, std::string_view key);

// A take without its waveform, reflection and trash mark.
Json recording_public_view(const Json& recording);
// A session without its event log.
Json session_public_view(const Json& session);

// The longest take length the program uses: the page computes with numbers
// exactly only up to 2^53 - 1, so a longer one is no length it can show.
inline constexpr std::uint64_t kLongestTakeMs = (std::uint64_t{1} << 53) - 1;

// The take's `duration_ms` when it is a whole number of milliseconds up to
// kLongestTakeMs; any other value is an unknown length.
std::optional<std::uint64_t> take_length_ms(const Json& recording);

// True when the take's `deleted_at` is present and not null.
bool recording_in_trash(const Json& recording);

// Removes every note whose `id` equals the `note_id` argument (null when absent).
void remove_entry_by_note_id(Json::array_t& notes, const Json& arguments);

}  // namespace tonwick
