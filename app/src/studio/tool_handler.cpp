#include "studio/tool_handler.h"

#include "studio/audio_access.h"
#include "studio/audio_files.h"
#include "studio/comparison.h"
#include "studio/playback_actions.h"
#include "studio/settings.h"
#include "studio/shadowing.h"
#include "studio/snapshots.h"
#include "studio/system_places.h"
#include "studio/take_edits.h"
#include "transport/tool_validation.h"

#include <algorithm>
#include <array>

namespace tonwick {
namespace {

// Names that still pass while a take is recorded or a shadowing run is active.
constexpr std::array<std::string_view, 22> kBusyAllowList = {
    "get_memo",          "get_status",         "list_takes",          "list_memos",
    "get_session",       "get_summary",        "local_share",         "get_taxonomy",
    "list_sessions",     "get_recording",      "local_settings",      "list_recordings",
    "get_take_feedback", "get_transcription",  "local_audio_grant",   "local_storage_info",
    "get_practice_events", "local_reference_stop", "list_recording_presets", "wait_for_practice_event",
    "local_reference_control", "get_recording_audio_access"};

std::expected<void, std::string> check_arguments(const Studio& studio, std::string_view name, const Json& arguments,
                                                 bool local) {
  if (local) {
    if (name.starts_with("local_") || name == "rename_category") return {};
    return validate_tool_arguments(name, arguments);
  }
  if (!studio.store.db.permissions.enabled) return std::unexpected("mcp_disabled");
  return validate_tool_arguments(name, arguments);
}

// The studio's own operations, family by family. Each answers the names it owns
// and nothing for any other name.
using FamilyAnswer = std::optional<std::expected<Json, std::string>> (*)(Studio&, std::string_view, const Json&,
                                                                         bool);
constexpr FamilyAnswer kStudioFamilies[] = {
    answer_playback_action,
    answer_take_edit_action,
    answer_settings_action,
    answer_audio_access_action,
    answer_audio_file_action,
    answer_reference_action,
    answer_comparison_action,
};

// Closing the comparison also passes while a take is recorded: it stops only the
// comparison's own playback, never a recording, so its dialog can always be
// closed. A shadowing run plays through the recorder, so there it is refused.
constexpr std::string_view kAllowedWhileRecording = "local_compare_close";

bool allowed_while_busy(const Studio& studio, std::string_view name) {
  if (std::find(kBusyAllowList.begin(), kBusyAllowList.end(), name) != kBusyAllowList.end()) return true;
  return name == kAllowedWhileRecording && !studio.reference_run;
}

// What the studio does after some library tools succeeded.
std::expected<void, std::string> follow_up(Studio& studio, std::string_view name) {
  if (name == "select_memo" || name == "start_practice" || name == "resume_session" || name == "prepare_recording") {
    studio.recorder.cancel();
    if (auto mode = studio.recorder.set_mode(RecordMode::continuous); !mode) return std::unexpected(mode.error());
    studio.sequence_playing = false;
    return {};
  }
  if (name == "compare_takes") return clear_comparison(studio);
  if (name == "close_comparison" && studio.store.comparison_take_ids.empty()) return clear_comparison(studio);
  return {};
}

std::expected<bool, std::string> admit(Studio& studio, std::string_view name, const Json& arguments, bool local) {
  if (auto checked = check_arguments(studio, name, arguments, local); !checked) {
    return std::unexpected(checked.error());
  }
  const bool recording = studio.recorder.snapshot().phase == Phase::recording;
  if ((recording || studio.reference_run) && !allowed_while_busy(studio, name)) {
    return std::unexpected("recording_in_progress");
  }
  // The background error is news for the user's window, which it reads a few
  // times a second; an assistant's call (a read, or a wait for practice events
  // in a loop) is no answer to it, so only the user's own operations clear it.
  if (local) studio.background_error.reset();
  return recording;
}

}  // namespace

std::expected<void, std::string> admit_operation(Studio& studio, std::string_view name, const Json& arguments,
                                                 bool local) {
  if (auto admitted = admit(studio, name, arguments, local); !admitted) return std::unexpected(admitted.error());
  return {};
}

std::expected<Json, std::string> answer_operation(Studio& studio, std::string_view name, const Json& arguments,
                                                  bool local) {
  const auto admitted = admit(studio, name, arguments, local);
  if (!admitted) return std::unexpected(admitted.error());
  const bool recording = *admitted;

  // Status and system places apart from the other families: "get_status" reports the phase read above.
  if (auto answered = answer_system_action(studio, name, arguments, local, recording)) return std::move(*answered);
  for (const FamilyAnswer answer_family : kStudioFamilies) {
    if (auto answered = answer_family(studio, name, arguments, local)) return std::move(*answered);
  }

  auto answer = studio.store.run_tool(name, arguments, local);
  if (!answer) return answer;
  if (auto followed = follow_up(studio, name); !followed) return std::unexpected(followed.error());
  return answer;
}

std::expected<Json, std::string> handle_tool(Studio& studio, std::string_view name, const Json& arguments,
                                             bool local) {
  auto answer = answer_operation(studio, name, arguments, local);
  if (answer && is_studio_view_answer(*answer)) return studio_snapshot(studio);
  return answer;
}

}  // namespace tonwick
