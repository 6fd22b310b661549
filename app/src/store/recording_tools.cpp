/*
 * Lists, searches and classifies recordings, and keeps track of which takes are being compared.
 * Recordings leave here as public views, without their waveform or reflection. Classification runs
 * in passes: all ids are collected first, then each update is checked against its take, and only
 * then are categories and tags written. The comparison is held in two members of the Store, the
 * take ids and the session they belong to, which are set and cleared together.
 */
#include "store/tool_families.h"
#include "store/tool_rules.h"
#include "text/unicode_text.h"
#include "util/uuid.h"

#include <algorithm>
#include <array>
#include <set>

namespace tonwick {
namespace {

using ToolResult = Store::ToolResult;

// An indent of -1 keeps the dump on one line. The replace handler puts a replacement character
// where the text is not valid UTF-8; the default handler would throw and end the whole search.
std::string compact_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The take's title, category and tags as compact JSON, lower-cased, so that a query
// can also match the quotation marks or the word null.
std::string search_text(const Json& recording) {
  // A take titled "Scale" with no category and the tag "Warm" gives "scale" null ["warm"], quotes
  // and brackets included. The spaces keep the end of one part from running into the next.
  return to_lower(compact_text(member_or_null(recording, "title")) + " " +
                  compact_text(member_or_null(recording, "category")) + " " +
                  compact_text(member_or_null(recording, "tags")));
}

// Callers that are not local need the library permission, and that is settled before any recording
// is read. Matching happens before paging, so the page's total counts the matches and not the
// whole library.
ToolResult list_recordings(Store& store, const Json& arguments, bool local) {
  if (!local && !store.db.permissions.library) return std::unexpected("library_access_denied");
  // Lower-cased with the same function as search_text, since the find below compares bytes
  // exactly. An empty query keeps every take outside the trash.
  const std::string query = to_lower(string_member(arguments, "query").value_or(""));
  Json::array_t kept;
  for (const Json& recording : store.db.recordings) {
    if (recording_in_trash(recording)) continue;
    if (query.empty() || search_text(recording).find(query) != std::string::npos) {
      kept.push_back(recording_public_view(recording));
    }
  }
  return page_items(kept, arguments, "recordings");
}

ToolResult get_recording(Store& store, const Json& arguments, bool local) {
  const auto index = find_named_recording(store, arguments, local);
  if (!index) return std::unexpected(index.error());
  // The view leaves out the reflection; get_take_feedback is the tool that returns it.
  return recording_public_view(store.db.recordings[*index]);
}

// The take ids of classify_recordings' updates; every id is checked before any take is looked up.
std::expected<std::vector<std::string>, std::string> update_take_ids(const Json::array_t& updates) {
  std::vector<std::string> take_ids;
  std::set<std::string, std::less<>> seen;
  for (const Json& update : updates) {
    auto take_id = required_string_arg(update, "take_id");
    if (!take_id) return std::unexpected(take_id.error());
    // insert reports false for an id already seen, so "a", "b", "a" fails at the third entry.
    // Revisions are all checked before any update is written, so two updates of one take would
    // both pass against the same old revision.
    if (!seen.insert(*take_id).second) return std::unexpected("duplicate_take_id");
    // The set holds its own copy of the id, so the string can be moved out here.
    take_ids.push_back(std::move(*take_id));
  }
  return take_ids;
}

// Checks one update against its take and returns the take's index.
std::expected<std::size_t, std::string> check_update(const Store& store, const Json& update,
                                                     std::string_view take_id, bool local) {
  // Only reads the store. The tag check covers the list as given; the size after merging is known
  // only in apply_update.
  const auto index = store.find_recording(take_id, local);
  if (!index) return std::unexpected(index.error());
  if (auto checked = check_expected_revision(store.db.recordings[*index], "metadata_revision", update); !checked) {
    return std::unexpected(checked.error());
  }
  if (const Json* category = find_member(update, "category")) {
    if (auto valid = validate_category_value(store.db, *category); !valid) return std::unexpected(valid.error());
  }
  if (const Json* tags = find_member(update, "tags")) {
    if (auto valid = validate_tag_list(*tags); !valid) return std::unexpected(valid.error());
  }
  return *index;
}

bool contains_equal(const Json::array_t& list, const Json& value) {
  return std::ranges::any_of(list, [&](const Json& item) { return json_strict_equal(item, value); });
}

// With current tags a, b and given tags b, c, "remove" leaves a, "replace" leaves b, c, and any
// other mode, including none, gives a, b, c. Current tags that are not a list count as empty.
Json::array_t merged_tags(const Json& current, const Json::array_t& given, std::string_view mode) {
  Json::array_t tags = current.is_array() ? current.get<Json::array_t>() : Json::array_t{};
  if (mode == "remove") {
    std::erase_if(tags, [&](const Json& tag) { return contains_equal(given, tag); });
  } else if (mode == "replace") {
    tags = given;
  } else {
    for (const Json& tag : given) {
      // Compares with the growing list, so a tag given twice is added once.
      if (!contains_equal(tags, tag)) tags.push_back(tag);
    }
  }
  return tags;
}

std::expected<void, std::string> apply_update(Json& recording, const Json& update) {
  // A null category passes validation and is stored as null, which takes the recording out of its
  // category.
  if (const Json* category = find_member(update, "category")) recording["category"] = *category;
  if (const Json* tags = find_member(update, "tags"); tags != nullptr && tags->is_array()) {
    Json::array_t merged = merged_tags(member_or_null(recording, "tags"), tags->get_ref<const Json::array_t&>(),
                                       optional_string_arg(update, "tags_mode"));
    // The given list is already within the limit, but adding it to the current tags can still
    // exceed it.
    if (merged.size() > kMaxTags) return std::unexpected("too_many_tags");
    recording["tags"] = std::move(merged);
  }
  // Renewed even when the update names neither category nor tags, so the revision the caller sent
  // is used up in any case.
  recording["metadata_revision"] = new_id();
  return {};
}

ToolResult classify_recordings(Store& store, const Json& arguments, bool local) {
  const Json* updates = find_member(arguments, "updates");
  if (updates == nullptr || !updates->is_array()) return std::unexpected("invalid_updates");
  // Entry i of update_list, take_ids and takes belongs to the same update; both loops rely on that
  // shared order. The positions in takes hold because no recording is added or removed in between.
  const Json::array_t& update_list = updates->get_ref<const Json::array_t&>();
  const auto take_ids = update_take_ids(update_list);
  if (!take_ids) return std::unexpected(take_ids.error());
  std::vector<std::size_t> takes;
  for (std::size_t i = 0; i < update_list.size(); ++i) {
    const auto index = check_update(store, update_list[i], (*take_ids)[i], local);
    if (!index) return std::unexpected(index.error());
    takes.push_back(*index);
  }
  Json::array_t changed;
  for (std::size_t i = 0; i < takes.size(); ++i) {
    Json& recording = store.db.recordings[takes[i]];
    if (auto applied = apply_update(recording, update_list[i]); !applied) return std::unexpected(applied.error());
    changed.push_back(recording_public_view(recording));
  }
  if (member_is_true(arguments, "dry_run")) {
    return Json{{"dry_run", true}, {"preview_only", true}, {"recordings", std::move(changed)}};
  }
  return Json{{"recordings", std::move(changed)}};
}

ToolResult compare_takes(Store& store, const Json& arguments, bool local) {
  const auto session = find_named_session(store, arguments, local);
  if (!session) return std::unexpected(session.error());
  const Json* take_ids = find_member(arguments, "take_ids");
  if (take_ids == nullptr || !take_ids->is_array()) return std::unexpected("missing_take_ids");
  if (take_ids->size() < 2) return std::unexpected("need_two_takes");
  std::vector<std::string> compared;
  for (const Json& take_id : *take_ids) {
    // Pairs each id with the named session, so that the lookup also checks that the take belongs
    // to it.
    const Json pair{{"session_id", session->id}, {"take_id", take_id}};
    if (const auto resolved = store.resolve_session_take(pair, local); !resolved) {
      return std::unexpected(resolved.error());
    }
    compared.push_back(take_id.get<std::string>());
  }
  // Reached only when every id has resolved, so a failed call leaves the previous comparison open.
  // The session id is stored with the list because close_comparison tests it.
  store.comparison_take_ids = std::move(compared);
  store.comparison_session_id = session->id;
  return Json{{"ready", true}, {"take_ids", store.comparison_take_ids}};
}

ToolResult close_comparison(Store& store, const Json& arguments, bool local) {
  const auto session = find_named_session(store, arguments, local);
  if (!session) return std::unexpected(session.error());
  // Closes the comparison only if it belongs to the named session. For another session, or when
  // none is open, nothing changes and the answer is the same, so repeating the call does no harm.
  if (store.comparison_session_id == session->id) {
    store.comparison_take_ids.clear();
    store.comparison_session_id.reset();
  }
  return Json{{"closed", true}};
}

constexpr std::array kRecordingTools = {
    ToolEntry{"list_recordings", list_recordings},
    ToolEntry{"get_recording", get_recording},
    ToolEntry{"classify_recordings", classify_recordings},
    ToolEntry{"compare_takes", compare_takes},
    ToolEntry{"close_comparison", close_comparison},
};

}  // namespace

std::span<const ToolEntry> recording_tools() { return kRecordingTools; }

}  // namespace tonwick
