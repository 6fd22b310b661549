/*
 * Carries out the web UI's edits of takes, reflections, presets, shared sessions and notes. Each
 * handler checks its arguments and any expected revision first, then changes the database inside a
 * callback given to edit_library, and answers with the view mark or an error. State outside the
 * database, such as the comparison and the audio grants, is adjusted only after the edit has
 * succeeded. Revision ids are renewed with the data they cover, so that an edit based on an older
 * copy is refused with "revision_conflict".
 */
#include "studio/take_edits.h"

#include "store/tool_rules.h"
#include "studio/library_edit.h"
#include "studio/snapshots.h"
#include "util/clock.h"
#include "util/utf8.h"
#include "util/uuid.h"

#include <algorithm>

namespace tonwick {
namespace {

using Answer = std::expected<Json, std::string>;

// These text limits count code points, not bytes. Titles and reflections that are too long are
// cut, while preset names and tags that are too long are refused.
constexpr std::size_t kMaxTitleLength = 120;
constexpr std::size_t kMaxReflectionLength = 20'000;
constexpr std::size_t kMaxPresetNameLength = 40;
constexpr std::size_t kMaxPresetTags = 32;
constexpr std::size_t kMaxPresetTagLength = 40;

enum class TakeChange { rename, trash, restore };

// The first code points of a text argument up to `limit`; "" when it is not a text.
std::string text_argument(const Json& arguments, std::string_view member, std::size_t limit) {
  return std::string(first_code_points(optional_string_arg(arguments, member), limit));
}

// The first recording with that id, in the trash or not.
std::optional<std::size_t> any_recording_index(const Database& db, std::string_view id) {
  for (std::size_t i = 0; i < db.recordings.size(); ++i) {
    // The position is returned, not a pointer, because change_take uses it again on the Database
    // that edit_library hands to its callback.
    if (string_member(db.recordings[i], "id") == id) return i;
  }
  return std::nullopt;
}

// Forgets a trashed take in the comparison, the assistant's grants and the recorder.
std::expected<void, std::string> tidy_after_trash(Studio& studio, const std::string& take_id) {
  std::expected<void, std::string> cleared;
  auto& compared = studio.store.comparison_take_ids;
  if (std::ranges::find(compared, take_id) != compared.end()) {
    // This must come before comparison_active_id is reset below: clear_comparison reads that id to
    // decide whether the recorder is playing a compared take.
    cleared = clear_comparison(studio);
    std::erase(compared, take_id);
    // A comparison needs two takes. Trashing B from A, B leaves one, so the list and its session
    // are dropped; trashing B from A, B, C leaves A and C compared.
    if (compared.size() < 2) {
      compared.clear();
      studio.store.comparison_session_id.reset();
    }
  }
  // A grant ends with a colon and the take's id. With the colon included, trashing take "12"
  // leaves a grant for take "312" alone.
  const std::string grant_suffix = ":" + take_id;
  std::erase_if(studio.store.audio_grants, [&](const std::string& grant) { return grant.ends_with(grant_suffix); });
  // Playback is stopped whichever clip is playing, and a failure to stop is ignored. The error
  // answered by this function can only come from clear_comparison.
  static_cast<void>(studio.recorder.stop_playback());
  studio.sequence_playing = false;
  studio.comparison_active_id.reset();
  return cleared;
}

Answer change_take(Studio& studio, const Json& arguments, TakeChange change) {
  const auto take_id = required_string_arg(arguments, "take_id");
  if (!take_id) return std::unexpected(take_id.error());
  const auto index = any_recording_index(studio.store.db, *take_id);
  if (!index) return std::unexpected("recording_not_found");
  const auto saved = edit_library(studio.store, [&](Database& db) {
    Json& recording = db.recordings[*index];
    switch (change) {
      case TakeChange::rename:
        recording["title"] = text_argument(arguments, "title", kMaxTitleLength);
        // A new revision makes a later save_reflection that still expects the old metadata fail,
        // so it cannot overwrite this title.
        recording["metadata_revision"] = new_id();
        break;
      case TakeChange::trash:
        recording["deleted_at"] = static_cast<std::uint64_t>(now_ms());
        // The record keeps its place in the list and its other members; only this time marks it as
        // trashed. Restoring therefore needs no more than setting the member back to null.
        break;
      case TakeChange::restore:
        recording["deleted_at"] = nullptr;
        break;
    }
  });
  if (!saved) return std::unexpected(saved.error());
  // The tidying waits until the edit is saved, so a failed save leaves the comparison and grants
  // as they were. If the tidying fails, its error is answered although the take is already in the
  // trash.
  if (change == TakeChange::trash) return studio_view_answer_after(tidy_after_trash(studio, *take_id));
  return studio_view_answer();
}

std::expected<void, std::string> check_reflection_revisions(const Json& recording, const Json& arguments) {
  // The metadata revision is compared only when the caller sends one. The reflection revision
  // below is compared on every call, and leaving it out counts as null, which fits a take that has
  // no reflection revision yet.
  const Json* expected_metadata = find_member(arguments, "expected_metadata_revision");
  if (expected_metadata != nullptr &&
      !json_strict_equal(*expected_metadata, member_or_null(recording, "metadata_revision"))) {
    return std::unexpected("revision_conflict");
  }
  if (!json_strict_equal(member_or_null(arguments, "expected_revision"),
                         member_or_null(recording, "reflection_revision"))) {
    return std::unexpected("revision_conflict");
  }
  return {};
}

Answer save_reflection(Studio& studio, const Json& arguments) {
  const auto take_id = required_string_arg(arguments, "take_id");
  if (!take_id) return std::unexpected(take_id.error());
  const auto index = studio.store.find_recording(*take_id, true);
  if (!index) return std::unexpected(index.error());
  if (auto checked = check_reflection_revisions(studio.store.db.recordings[*index], arguments); !checked) {
    return std::unexpected(checked.error());
  }
  return studio_view_answer_after(edit_library(studio.store, [&](Database& db) {
                          Json& recording = db.recordings[*index];
                          // A missing or non-text "text" becomes an empty text, so it clears the
                          // reflection.
                          recording["reflection"] = text_argument(arguments, "text", kMaxReflectionLength);
                          // Without a text title the old title and its metadata revision stay, so
                          // saving only the reflection does not conflict with metadata edits.
                          if (string_member(arguments, "title")) {
                            recording["title"] = text_argument(arguments, "title", kMaxTitleLength);
                            recording["metadata_revision"] = new_id();
                          }
                          recording["reflection_revision"] = new_id();
                        }));
}

// Both bounds are inclusive. A preset's name may be empty (minimum 0), but a tag may not (minimum
// 1).
bool is_preset_text(const Json& value, std::size_t min_length, std::size_t max_length) {
  if (!value.is_string()) return false;
  const std::size_t length = code_point_length(value.get_ref<const std::string&>());
  return length >= min_length && length <= max_length;
}

bool valid_preset_tags(const Json& tags) {
  if (!tags.is_array() || tags.size() > kMaxPresetTags) return false;
  return std::ranges::all_of(tags, [](const Json& tag) { return is_preset_text(tag, 1, kMaxPresetTagLength); });
}

Answer save_preset(Studio& studio, const Json& arguments) {
  const auto slot = as_non_negative_integer(member_or_null(arguments, "slot"));
  // A library with fewer presets than slots has no preset to replace there.
  if (!slot || *slot < 1 || *slot > 3 || *slot > studio.store.db.presets.size()) {
    return std::unexpected("invalid_preset");
  }
  // Slots count from one and positions from zero: slot 3 is position 2. Slot 0 was refused above,
  // so the unsigned subtraction cannot wrap.
  const std::size_t position = *slot - 1;
  const Json* expected = find_member(arguments, "expected_preset");
  // When sent, the expected preset is compared whole, since presets are checked by content and not
  // by a revision id.
  if (expected != nullptr && !json_strict_equal(*expected, studio.store.db.presets[position])) {
    return std::unexpected("revision_conflict");
  }
  const Json name = member_or_null(arguments, "name");
  const Json tags = member_or_null(arguments, "tags");
  // A missing name or tag list arrives as null and fails here, so a preset cannot be updated in
  // part.
  if (!is_preset_text(name, 0, kMaxPresetNameLength) || !valid_preset_tags(tags)) {
    return std::unexpected("invalid_preset");
  }
  const Json category = member_or_null(arguments, "category");
  if (!validate_category_value(studio.store.db, category)) return std::unexpected("invalid_category");
  return studio_view_answer_after(edit_library(studio.store, [&](Database& db) {
                          // The preset is replaced as a whole, so members other than these four do
                          // not survive.
                          db.presets[position] =
                              Json{{"category", category}, {"name", name}, {"slot", *slot}, {"tags", tags}};
                        }));
}

Answer share_session(Studio& studio, const Json& arguments) {
  const auto session_id = required_string_arg(arguments, "session_id");
  if (!session_id) return std::unexpected(session_id.error());
  const auto index = studio.store.find_session(*session_id, true);
  if (!index) return std::unexpected(index.error());
  const Json* shared = find_member(arguments, "shared");
  if (shared == nullptr || !shared->is_boolean()) return std::unexpected("invalid_shared");
  const auto saved =
      edit_library(studio.store, [&](Database& db) { db.sessions[*index]["shared"] = shared->get<bool>(); });
  if (!saved) return std::unexpected(saved.error());
  // The grants go whether sharing is turned on or off, even when the value stays the same. The
  // colon keeps session "s1" from matching grants of session "s10".
  const std::string grant_prefix = *session_id + ":";
  std::erase_if(studio.store.audio_grants, [&](const std::string& grant) { return grant.starts_with(grant_prefix); });
  studio.store.access_epoch = new_id();
  return studio_view_answer();
}

Answer delete_suggestion(Studio& studio, const Json& arguments) {
  const auto session_id = required_string_arg(arguments, "session_id");
  if (!session_id) return std::unexpected(session_id.error());
  const auto index = studio.store.find_session(*session_id, true);
  if (!index) return std::unexpected(index.error());
  // A session whose notes are not a list has no note to remove.
  return studio_view_answer_after(edit_library(studio.store, [&](Database& db) {
                          Json* notes = find_member(db.sessions[*index], "notes");
                          if (notes != nullptr && notes->is_array()) {
                            // The list is passed by reference and edited in place within the
                            // database; the arguments tell which note to remove.
                            remove_entry_by_note_id(notes->get_ref<Json::array_t&>(), arguments);
                          }
                        }));
}

}  // namespace

std::optional<Answer> answer_take_edit_action(Studio& studio, std::string_view name, const Json& arguments,
                                              bool local) {
  if (!local) return std::nullopt;
  if (name == "local_rename") return change_take(studio, arguments, TakeChange::rename);
  if (name == "local_delete") return change_take(studio, arguments, TakeChange::trash);
  if (name == "local_restore") return change_take(studio, arguments, TakeChange::restore);
  if (name == "local_reflection") return save_reflection(studio, arguments);
  if (name == "local_preset") return save_preset(studio, arguments);
  if (name == "local_share") return share_session(studio, arguments);
  if (name == "local_delete_suggestion") return delete_suggestion(studio, arguments);
  return std::nullopt;
}

}  // namespace tonwick
