/*
 * Turns the studio's state into the JSON that the web UI and other callers read. The full view
 * joins the store's library view with the members from studio_members, either as one value or as
 * parts for the page bridge, so both forms carry the same studio members. The live view repeats a
 * few of those members without the library. Operations answer with a small mark in place of the
 * full view, and is_studio_view_answer lets a caller recognise it and build the view then. The
 * state is read without locking here, so callers must hold the application lock.
 */
#include "studio/snapshots.h"

#include "studio/system_places.h"
#include "util/json_writer.h"
#include "util/utf8.h"

#include <algorithm>
#include <system_error>

namespace tonwick {
namespace {

constexpr const char* kMcpProgram = "twk-mcp";

// Reads the link that Linux keeps to the running program. A failure gives nothing instead of
// throwing, and mcp_config_json then falls back to the bare program name.
std::optional<std::filesystem::path> running_executable() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return path;
}

Json reference_view(const Studio& studio) {
  if (!studio.reference_run) return nullptr;
  const ReferenceRun& run = *studio.reference_run;
  const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(studio.clock->now() - run.stage_started);
  // The subtraction for "remaining" is unsigned, so a negative time is raised to 0 before the
  // cast; otherwise it would become a huge number and end the countdown. Elapsed time is cut to
  // whole seconds: with a gap of 2, 1.9 s gives 1 remaining, and 5 s gives 0.
  const std::uint64_t elapsed_seconds = elapsed.count() < 0 ? 0 : static_cast<std::uint64_t>(elapsed.count());
  return Json{{"take_id", run.take_id},
              {"stage", run.stage},
              {"round", run.round},
              {"rounds", run.rounds},
              {"remaining", run.gap_seconds > elapsed_seconds ? run.gap_seconds - elapsed_seconds : 0},
              {"duration_ms", run.duration_ms},
              {"takes", run.takes},
              {"repeat_playback", run.repeat_playback},
              {"voice", run.voice}};
}

Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Takes a JSON object, as background_view checks before calling. The members are erased from a
// copy, so the stored record keeps them.
Json public_recording(const Json& record) {
  Json view = record;
  for (const char* hidden : {"waveform", "reflection", "reflection_revision", "deleted_at"}) view.erase(hidden);
  return view;
}

Json background_view(const Studio& studio) {
  if (!studio.background_take_id) return nullptr;
  const Json* record = find_recording_value(studio.store.db.recordings, *studio.background_take_id);
  return record && record->is_object() ? public_recording(*record) : Json(nullptr);
}

}  // namespace

Json mcp_config_json(const std::optional<std::filesystem::path>& executable) {
  // The helper is expected beside the running program: /opt/app/main gives /opt/app/twk-mcp. A
  // Linux path may hold bytes that are not UTF-8, which JSON text cannot carry, hence the lossy
  // conversion.
  const std::string command =
      executable ? utf8_lossy(executable->parent_path().append(kMcpProgram).string()) : kMcpProgram;
  return Json{{"mcpServers", Json{{"tonwick", Json{{"command", command}, {"args", Json::array()}}}}}};
}

const Json* find_recording_value(const std::vector<Json>& recordings, std::string_view id) {
  for (const Json& record : recordings) {
    // A record without a text id matches nothing, not even an empty id. The pointer refers into
    // the vector and is good only until that vector changes.
    if (string_member(record, "id") == id) return &record;
  }
  return nullptr;
}

Json comparison_state_json(const Studio& studio) {
  return Json{{"active_id", optional_text(studio.comparison_active_id)},
              {"queue", studio.comparison_queue},
              {"queue_index", studio.comparison_queue_index},
              {"sequence", studio.sequence_playing}};
}

namespace {

// The members of the snapshot that the studio adds to the library view.
std::vector<std::pair<std::string, Json>> studio_members(Studio& studio) {
  const LiveSnapshot live = studio.recorder.snapshot();
  return {{"app_version", kApplicationVersion},
          {"background", background_view(studio)},
          {"background_error", optional_text(studio.background_error)},
          {"comparison_state", comparison_state_json(studio)},
          {"mcp_config", mcp_config_json(running_executable())},
          {"reference", reference_view(studio)},
          {"reference_result", studio.reference_result ? *studio.reference_result : Json(nullptr)},
          {"sequence_playing", studio.sequence_playing},
          {"settings_generation", studio.settings_generation},
          {"snapshot", live_snapshot_to_json(live)}};
}

JsonMembers studio_snapshot_members(Studio& studio) {
  JsonMembers snapshot = studio.store.library_view();
  for (auto& [name, value] : studio_members(studio)) snapshot.set(name, std::move(value));
  return snapshot;
}

// Moves the name out of the pair, so the pair must not be read afterwards. studio_snapshot_parts
// passes only pairs from temporary lists.
JsonPartMember member_part(std::pair<std::string, Json>& member) {
  return {std::move(member.first), JsonPart::value(member.second)};
}

}  // namespace

Json studio_snapshot(Studio& studio) { return studio_snapshot_members(studio).to_value(); }

JsonPartPtr studio_snapshot_parts(Studio& studio) {
  std::vector<JsonPartMember> members = studio.store.saved_view_parts();
  for (auto& member : studio.store.run_time_view()) members.push_back(member_part(member));
  for (auto& member : studio_members(studio)) members.push_back(member_part(member));
  // The members come from three separate lists, so they are put in name order only after the last
  // one is added.
  std::ranges::sort(members, {}, &JsonPartMember::first);
  return JsonPart::object(std::move(members));
}

namespace {
constexpr std::string_view kStudioViewMark = "studio_view";
}  // namespace

Json studio_view_answer() { return Json{{kStudioViewMark, true}}; }

// Requires the mark to be the sole member, so a larger answer that happens to contain the same
// name is not taken for it. The member's value is not looked at.
bool is_studio_view_answer(const Json& value) {
  return value.is_object() && value.size() == 1 && value.contains(kStudioViewMark);
}

std::expected<Json, std::string> studio_view_answer_after(const std::expected<void, std::string>& done) {
  if (!done) return std::unexpected(done.error());
  return studio_view_answer();
}

JsonPartPtr studio_live_snapshot_parts(Studio& studio) { return JsonPart::split(studio_live_snapshot(studio), 1); }

Json studio_live_snapshot(Studio& studio) {
  const LiveSnapshot live = studio.recorder.snapshot();
  return Json{{"snapshot", live_snapshot_to_json(live)},
              {"reference", reference_view(studio)},
              {"reference_result", studio.reference_result ? *studio.reference_result : Json(nullptr)},
              {"comparison_state", comparison_state_json(studio)}};
}

}  // namespace tonwick
