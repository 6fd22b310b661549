/*
 * Loads the library once, changes it in memory and writes it back whole. A tool call goes through
 * run_tool_with, which copies the state, lets the executor edit the store and then keeps or puts
 * back the result. A new take goes through store_take, which undoes its own edits instead of
 * copying the library. Both write through save(); it and each rollback move the revision, which
 * tells saved_view_parts when its cached parts are out of date.
 */
#include "store/store.h"

#include "util/atomic_file.h"
#include "util/clock.h"
#include "util/os_error.h"
#include "util/utf8.h"
#include "util/uuid.h"

#include <cerrno>
#include <cmath>
#include <system_error>

namespace tonwick {
namespace {

constexpr std::string_view kTakeExtension = ".wav";

std::optional<std::string> first_memo_id(const std::vector<Json>& memos) {
  if (memos.empty()) return std::nullopt;
  if (const auto id = string_member(memos.front(), "id")) return std::string(*id);
  return std::nullopt;
}

Json optional_text_value(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// What a tool call may change and must put back when it fails.
struct StoreCheckpoint {
  Database db;
  std::optional<std::string> active_session;
  std::optional<std::string> selected_memo;
  std::vector<std::string> comparison_take_ids;
  std::optional<std::string> comparison_session_id;

  static StoreCheckpoint take(const Store& store) {
    return {store.db.clone(), store.active_session, store.selected_memo, store.comparison_take_ids,
            store.comparison_session_id};
  }

  // Callable on an rvalue only, since it moves the saved state out and so can serve once. The
  // revision moves too, or parts built from the undone changes could pass as current.
  void restore(Store& store) && {
    store.db = std::move(db);
    store.mark_changed();
    store.active_session = std::move(active_session);
    store.selected_memo = std::move(selected_memo);
    store.comparison_take_ids = std::move(comparison_take_ids);
    store.comparison_session_id = std::move(comparison_session_id);
  }
};

bool is_classify_dry_run(std::string_view name, const Json& arguments) {
  if (name != "classify_recordings") return false;
  // Only the boolean true makes a preview; 1 or the text "true" leaves an ordinary call, whose
  // changes are saved.
  const Json* dry_run = find_member(arguments, "dry_run");
  return dry_run != nullptr && dry_run->is_boolean() && dry_run->get<bool>();
}

// The category and tags a new take receives: from its session, else from the selected preset.
Json take_metadata(const Database& db, const std::optional<std::string>& session_id) {
  if (session_id) {
    for (const Json& session : db.sessions) {
      if (string_member(session, "id") != *session_id) continue;
      // A session found here decides alone: a missing category or missing tags give null and do
      // not fall through to the preset.
      const Json* category = find_member(session, "recording_category");
      const Json* tags = find_member(session, "recording_tags");
      return Json{{"category", category ? *category : Json(nullptr)}, {"tags", tags ? *tags : Json(nullptr)}};
    }
  }
  // Slots count from 1, so slot 2 reads presets[1]. The test also refuses slot 0, where the
  // subtraction would wrap, and a slot past the end of a shorter list.
  if (db.selected_preset && *db.selected_preset >= 1 && *db.selected_preset <= db.presets.size()) {
    return db.presets[*db.selected_preset - 1];
  }
  return Json{{"category", nullptr}, {"tags", Json::array()}};
}

std::optional<std::size_t> first_session_with_id(const std::vector<Json>& sessions, std::string_view id) {
  for (std::size_t i = 0; i < sessions.size(); ++i) {
    if (string_member(sessions[i], "id") == id) return i;
  }
  return std::nullopt;
}

// "<id>.wav" for an id that parses as a UUID, else "invalid_take_id".
std::expected<std::string, std::string> take_file_name(std::string_view id) {
  // The id becomes part of a path, so text such as "../x" must stop here. The parse only tests it;
  // the name uses the id as written.
  if (!parse_uuid(id)) return std::unexpected("invalid_take_id");
  return std::string(id).append(kTakeExtension);
}

Json widened_waveform(const std::vector<float>& waveform) {
  Json::array_t points;
  points.reserve(waveform.size());
  for (const float value : waveform) {
    // JSON has no number for NaN or infinity. Null keeps the point's place, so the list stays as
    // long as the clip's waveform.
    points.push_back(std::isfinite(value) ? Json(static_cast<double>(value)) : Json(nullptr));
  }
  return Json(std::move(points));
}

}  // namespace

// Members are initialised in the order the class declares them, `db` first, so selected_memo reads
// the loaded memos. It must not read `database`, which has been moved from by then.
Store::Store(std::filesystem::path root, FolderHandle folder, FolderHandle audio, Database database)
    : db(std::move(database)),
      access_epoch(new_id()),
      selected_memo(first_memo_id(db.memos)),
      root_(std::move(root)),
      folder_(std::move(folder)),
      audio_(std::move(audio)) {}

std::expected<Store, std::string> Store::open(const std::filesystem::path& root) {
  std::error_code error;
  // Creates a missing data folder as well, so this must come before the folder is opened.
  std::filesystem::create_directories(root / kAudioFolderName, error);
  if (error) return std::unexpected(os_error_text(error.value()));
  auto folder = FolderHandle::open(root);
  if (!folder) return std::unexpected(folder.error());
  // As the data folder, "audio" is taken as its path leads at the start, a link included.
  auto audio = folder->open_folder(kAudioFolderName, FolderHandle::Links::follow);
  if (!audio) return std::unexpected(audio.error());

  // Read once, at the start, as the path leads (a link included): the first save
  // puts the library file itself in its place.
  auto text = read_file(root / kLibraryFileName);
  if (!text) {
    // Only a missing file means a new library. Any other read error must fail the start: going on
    // with defaults would let the next save replace a library that exists but could not be read.
    if (text.error() == ENOENT) return Store(root, std::move(*folder), std::move(*audio), Database::defaults());
    return std::unexpected(os_error_text(text.error()));
  }
  auto db = Database::deserialize(*text);
  if (!db) return std::unexpected("library_read_failed: " + db.error());
  if (db->schema != 1) return std::unexpected("unsupported_library_version");
  return Store(root, std::move(*folder), std::move(*audio), std::move(*db));
}

std::expected<void, std::string> Store::save() {
  mark_changed();
  return write_file_atomic_streamed_at(folder_.fd(), kLibraryFileName,
                                       [&](ByteSink& sink) { db.serialize_to(sink, text_scratch_); });
}

Store::ToolResult Store::run_tool(std::string_view name, const Json& arguments, bool local) {
  return run_tool_with(
      [](Store& store, std::string_view tool, const Json& args, bool from_user) {
        return store.execute_tool(tool, args, from_user);
      },
      name, arguments, local);
}

Store::ToolResult Store::run_tool_with(const ToolExecutor& executor, std::string_view name, const Json& arguments,
                                       bool local) {
  if (!local && !db.permissions.enabled) return std::unexpected("mcp_disabled");
  StoreCheckpoint checkpoint = StoreCheckpoint::take(*this);
  ToolResult answer = executor(*this, name, arguments, local);
  if (!answer) {
    std::move(checkpoint).restore(*this);
    return answer;
  }
  if (is_classify_dry_run(name, arguments)) {
    // The preview was computed by really changing `db`. Only `db` is put back here; the run-time
    // fields keep what the tool gave them.
    db = std::move(checkpoint.db);
    mark_changed();
    return answer;
  }
  // A tool that only read, or changed only run-time state such as the selected memo, ends here
  // without a disk write.
  if (databases_equal(checkpoint.db, db)) return answer;
  if (auto saved = save(); !saved) {
    // Memory must match the file still on disk, so a failed save undoes a tool call that itself
    // succeeded, and the save's error replaces its answer.
    std::move(checkpoint).restore(*this);
    return std::unexpected(saved.error());
  }
  return answer;
}

Json Store::new_take_record(const ClipSummary& clip, std::string_view title, bool imported) const {
  std::optional<std::string> session_id;
  // An imported take joins no session even while one is active, so its category and tags come from
  // the selected preset.
  if (!imported && active_session) session_id = active_session;
  const Json metadata = take_metadata(db, session_id);
  return Json{
      {"id", clip.id},
      {"take_id", clip.id},
      {"title", utf8_lossy(title)},
      {"created_at", now_ms()},
      {"duration_ms", clip.duration_ms},
      {"waveform", widened_waveform(clip.waveform)},
      {"category", member_or_null(metadata, "category")},
      {"tags", member_or_null(metadata, "tags")},
      {"session_id", optional_text_value(session_id)},
      {"metadata_revision", new_id()},
      {"reflection", ""},
      {"reflection_revision", new_id()},
      {"deleted_at", nullptr},
      {"imported", imported},
  };
}

Store::ToolResult Store::store_take(const Json& record, std::string_view wav_bytes) {
  const std::string id(string_member(record, "id").value_or(""));
  std::optional<std::string> session_id;
  if (const auto session = string_member(record, "session_id")) session_id.emplace(*session);

  const auto name = take_file_name(id);
  if (!name) return std::unexpected(name.error());
  // Written before the record exists, so the library cannot list a take whose file failed to
  // write. When the save below fails the file stays, and a retry with the same record writes to
  // the same name.
  if (auto written = write_file_atomic_at(audio_.fd(), *name, wav_bytes); !written) {
    return std::unexpected(written.error());
  }

  // Only the new record and the session's event log change: those are put back
  // when the save fails, instead of copying the whole library beforehand.
  std::optional<std::pair<std::size_t, Json>> session_before;
  if (session_id) {
    if (const auto index = first_session_with_id(db.sessions, *session_id)) {
      session_before.emplace(*index, db.sessions[*index]);
    }
  }
  // Newest first; the undo below relies on the new record being at the front.
  db.recordings.insert(db.recordings.begin(), record);
  if (session_id) append_session_event(*session_id, "recording.saved", id);
  if (auto saved = save(); !saved) {
    db.recordings.erase(db.recordings.begin());
    if (session_before) db.sessions[session_before->first] = std::move(session_before->second);
    mark_changed();
    return std::unexpected(saved.error());
  }
  return record;
}

Store::ToolResult Store::add_recording(const ClipSummary& clip, std::string_view wav_bytes, std::string_view title,
                                       bool imported) {
  return store_take(new_take_record(clip, title, imported), wav_bytes);
}

bool is_take_file_name(std::string_view name) {
  // The suffix test comes first because the subtraction below would wrap on a name shorter than
  // ".wav". Case counts: "<id>.WAV" is refused.
  if (!name.ends_with(kTakeExtension)) return false;
  return parse_uuid(name.substr(0, name.size() - kTakeExtension.size())).has_value();
}

std::expected<std::filesystem::path, std::string> Store::take_audio_path(std::string_view id) const {
  auto name = take_file_name(id);
  if (!name) return std::unexpected(name.error());
  return root_ / kAudioFolderName / *name;
}

std::expected<std::string, int> Store::read_take(std::string_view id) const {
  const auto name = take_file_name(id);
  if (!name) return std::unexpected(ENOENT);
  return read_file_at(audio_.fd(), *name);
}

std::vector<std::pair<std::string, Json>> Store::run_time_view() const {
  Json grants = Json::array();
  for (const std::string& grant : audio_grants) grants.push_back(grant);
  return {{"active_session", optional_text_value(active_session)},
          {"audio_grants", std::move(grants)},
          {"comparison", comparison_take_ids},
          {"selected_memo", optional_text_value(selected_memo)}};
}

// The lists refer to records in `db`, so use the view up before `db` changes. A member added here
// from the library file belongs in saved_view_parts too.
JsonMembers Store::library_view() const {
  JsonMembers view;
  for (auto& [name, value] : run_time_view()) view.set(name, std::move(value));
  view.set("categories", db.categories);
  view.set("daily_goal", db.daily_goal);
  view.set("language", db.language);
  view.set_records("memos", db.memos);
  view.set("permissions", permissions_to_value(db.permissions));
  view.set("preferences", preferences_to_value(db.preferences));
  view.set_records("presets", db.presets);
  view.set_records("recordings", db.recordings);
  view.set("selected_preset", db.selected_preset ? Json(*db.selected_preset) : Json(nullptr));
  view.set_records("sessions", db.sessions);
  view.set("tag_colors", db.tag_colors);
  view.set("taxonomy_revision", db.taxonomy_revision);
  view.set("theme", db.theme);
  return view;
}

Json Store::snapshot() const { return library_view().to_value(); }

const std::vector<JsonPartMember>& Store::saved_view_parts() {
  // Both counters start at 0, so the first call would look up to date; the empty test makes it
  // build the parts.
  if (parts_revision_ == revision_ && !saved_view_parts_.empty()) return saved_view_parts_;
  const auto value = [](const Json& json) { return JsonPart::value(json); };
  // Keep the names in ascending order when adding one. The assignment replaces the contents behind
  // references handed out earlier.
  saved_view_parts_ = {
      {"categories", value(db.categories)},
      {"daily_goal", value(db.daily_goal)},
      {"language", value(db.language)},
      {"memos", JsonPart::records(db.memos)},
      {"permissions", value(permissions_to_value(db.permissions))},
      {"preferences", value(preferences_to_value(db.preferences))},
      {"presets", JsonPart::records(db.presets)},
      {"recordings", JsonPart::records(db.recordings)},
      {"selected_preset", value(db.selected_preset ? Json(*db.selected_preset) : Json(nullptr))},
      {"sessions", JsonPart::records(db.sessions)},
      {"tag_colors", value(db.tag_colors)},
      {"taxonomy_revision", value(db.taxonomy_revision)},
      {"theme", value(db.theme)},
  };
  parts_revision_ = revision_;
  return saved_view_parts_;
}

}  // namespace tonwick
