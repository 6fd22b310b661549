/*
 * Applies the user's settings to the library database as one all-or-nothing change. Each named
 * value is checked and written into a clone through a table of writers, then permissions that
 * depend on others are switched off, and only after that is the clone swapped in and saved. Audio
 * grants and the recorder's mode follow once the save has succeeded. A refused value or a busy
 * recorder therefore leaves the live database untouched.
 */
#include "studio/settings.h"

#include "studio/library_edit.h"
#include "studio/snapshots.h"
#include "util/uuid.h"

#include <algorithm>
#include <initializer_list>

namespace tonwick {
namespace {

using Answer = std::expected<Json, std::string>;

constexpr std::uint64_t kMaxDailyGoal = 120;

// Matches the text exactly, case included, and assigns only after a match, so a refused value
// leaves `target` as it was.
bool write_choice(std::string& target, const Json& value, std::initializer_list<std::string_view> choices) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  if (std::ranges::find(choices, std::string_view(text)) == choices.end()) return false;
  target = text;
  return true;
}

bool write_flag(bool& target, const Json& value) {
  if (!value.is_boolean()) return false;
  target = value.get<bool>();
  return true;
}

// Accepts 1 to kMaxDailyGoal inclusive: 120 is stored, while 0 and 121 are refused rather than
// clamped.
bool write_daily_goal(Database& db, const Json& value) {
  const auto goal = as_non_negative_integer(value);
  if (!goal || *goal < 1 || *goal > kMaxDailyGoal) return false;
  db.daily_goal = *goal;
  return true;
}

// The panel content in either form the library file accepts: a name or {"<name>": null}.
bool write_panel_content(Database& db, const Json& value) {
  // Starts out as an error so that a value that is neither a string nor an object, such as a
  // number or null, is refused below.
  std::expected<PracticePanelContent, std::string> content = std::unexpected("not a panel content");
  if (value.is_string()) content = practice_panel_content_from_name(value.get_ref<const std::string&>());
  if (value.is_object()) content = practice_panel_content_from_json_object(value);
  if (!content) return false;
  db.preferences.practice_panel_content = *content;
  return true;
}

struct Setting {
  std::string_view name;
  bool (*write)(Database& db, const Json& value);  // false when the value is not accepted
};

// The names a settings call may use; a member whose name has no entry here fails the whole call.
// The lambdas capture nothing, which is what lets them convert to the plain function pointer in
// Setting.
constexpr Setting kSettings[] = {
    {"theme", [](Database& db, const Json& v) { return write_choice(db.theme, v, {"dark", "light", "system"}); }},
    {"language",
     [](Database& db, const Json& v) { return write_choice(db.language, v, {"ko", "en", "ja", "zh", "es"}); }},
    {"daily_goal", write_daily_goal},
    {"default_mode",
     [](Database& db, const Json& v) {
       return write_choice(db.preferences.default_mode, v, {"hold_loop", "continuous", "reference"});
     }},
    {"practice_text_dock",
     [](Database& db, const Json& v) {
       return write_choice(db.preferences.practice_text_dock, v, {"top", "left", "right", "bottom"});
     }},
    {"practice_panel_content", write_panel_content},
    {"show_milliseconds", [](Database& db, const Json& v) { return write_flag(db.preferences.show_milliseconds, v); }},
    {"show_practice_memo",
     [](Database& db, const Json& v) { return write_flag(db.preferences.show_practice_memo, v); }},
    {"show_recording_presets",
     [](Database& db, const Json& v) { return write_flag(db.preferences.show_recording_presets, v); }},
    {"compact_history", [](Database& db, const Json& v) { return write_flag(db.preferences.compact_history, v); }},
    {"enabled", [](Database& db, const Json& v) { return write_flag(db.permissions.enabled, v); }},
    {"library", [](Database& db, const Json& v) { return write_flag(db.permissions.library, v); }},
    {"taxonomy_read", [](Database& db, const Json& v) { return write_flag(db.permissions.taxonomy_read, v); }},
    {"taxonomy_manage", [](Database& db, const Json& v) { return write_flag(db.permissions.taxonomy_manage, v); }},
    {"transcript", [](Database& db, const Json& v) { return write_flag(db.permissions.transcript, v); }},
};

// Writes every member of the arguments (taken in name order) into `db`; the first refusal ends it.
std::expected<void, std::string> write_settings(Database& db, const Json& arguments) {
  if (!arguments.is_object()) return std::unexpected("invalid_settings");
  for (const auto& member : arguments.items()) {
    const auto* setting = std::ranges::find(kSettings, std::string_view(member.key()), &Setting::name);
    if (setting == std::end(kSettings) || !setting->write(db, member.value())) {
      // Members already written stay in `db` at this point, so the caller must pass a copy it can
      // throw away.
      return std::unexpected("invalid_setting");
    }
  }
  return {};
}

// Copies only the settings from a default-constructed database; recordings and sessions in `db`
// are kept.
void reset_settings(Database& db) {
  const Database defaults;
  db.preferences = defaults.preferences;
  db.language = defaults.language;
  db.theme = defaults.theme;
  db.daily_goal = defaults.daily_goal;
  db.permissions = defaults.permissions;
}

// Managing the taxonomy needs reading it; transcripts need the assistant's access.
void apply_permission_dependencies(Permissions& permissions) {
  // Runs on the merged result, so a request for taxonomy_manage without taxonomy_read succeeds but
  // stores false. Granting the read permission again later does not bring the dropped one back.
  if (!permissions.taxonomy_read) permissions.taxonomy_manage = false;
  if (!permissions.enabled) permissions.transcript = false;
}

bool recorder_or_run_busy(Studio& studio) {
  return studio.recorder.snapshot().phase != Phase::idle || studio.reference_run.has_value();
}

}  // namespace

Answer update_settings(Studio& studio, const Json& arguments, bool reset) {
  Database working = studio.store.db.clone();
  if (reset) {
    reset_settings(working);
  } else if (auto written = write_settings(working, arguments); !written) {
    return std::unexpected(written.error());
  }
  const Database& before = studio.store.db;
  const bool mode_changed = working.preferences.default_mode != before.preferences.default_mode;
  // Only a reset or a new default mode touches the recorder, so other settings can be changed
  // during a take or a run. A reset is refused while busy even if the mode would stay the same.
  if ((reset || mode_changed) && recorder_or_run_busy(studio)) return std::unexpected("settings_busy");
  apply_permission_dependencies(working.permissions);
  // Compared after the dependencies are applied, so a request whose effect they cancel does not
  // count as a change. `before` refers to the live database, so both comparisons must come before
  // the exchange below.
  const bool permissions_changed = permissions_to_value(working.permissions) != permissions_to_value(before.permissions);

  Database previous = std::exchange(studio.store.db, std::move(working));
  if (auto saved = save_or_restore(studio.store, std::move(previous)); !saved) {
    return std::unexpected(saved.error());
  }
  // Comes after the save, so a failed save withdraws no grants. A reset withdraws them even when
  // the permissions were already the defaults.
  if (reset || permissions_changed) {
    studio.store.audio_grants.clear();
    studio.store.access_epoch = new_id();
  }
  if (reset) ++studio.settings_generation;
  if (reset || mode_changed) {
    // The settings are already stored by now, so a mode the recorder refuses does not turn the
    // answer into an error.
    static_cast<void>(studio.recorder.set_mode(recorder_mode_for(studio.store.db.preferences.default_mode)));
    studio.recorder.snapshot();
  }
  return studio_view_answer();
}

std::optional<Answer> answer_settings_action(Studio& studio, std::string_view name, const Json& arguments,
                                             bool local) {
  if (!local) return std::nullopt;
  if (name == "local_settings") return update_settings(studio, arguments, false);
  // A reset ignores whatever arguments came with the call.
  if (name == "local_settings_reset") return update_settings(studio, Json::object(), true);
  return std::nullopt;
}

}  // namespace tonwick
