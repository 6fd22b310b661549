/*
 * Answers questions about the program's status and storage, and opens desktop places through the
 * studio's opener. answer_system_action picks the handler by name and origin. An empty optional
 * from it means that the name is not handled here, while an error inside the optional means that
 * the action was handled and failed. The storage answer combines the files found on disk with the
 * records in the database, so its byte total and its counts come from different sources.
 */
#include "studio/system_places.h"

#include "util/ascii.h"
#include "util/os_error.h"
#include "util/utf8.h"

namespace tonwick {
namespace {

namespace fs = std::filesystem;
using Answer = std::expected<Json, std::string>;

Answer status(Studio& studio, const Json& arguments, bool local, bool recording) {
  // The store supplies the base object, and its error ends the call. The assignments below add
  // members to that object or replace those of the same name.
  auto answer = studio.store.run_tool("get_status", arguments, local);
  if (!answer) return answer;
  const Permissions& permissions = studio.store.db.permissions;
  Json& combined = *answer;
  combined["connected"] = true;
  combined["app_version"] = kApplicationVersion;
  combined["practice_events"] = true;
  combined["recording"] = recording;
  // A shadowing run counts as busy from start to end, including the stages in which nothing
  // records, such as "ready".
  combined["busy"] = recording || studio.reference_run.has_value();
  combined["library_metadata_allowed"] = permissions.library;
  combined["taxonomy_read_allowed"] = permissions.taxonomy_read;
  combined["taxonomy_manage_allowed"] = permissions.taxonomy_manage;
  combined["audio_transfer"] = true;
  combined["audio_transfer_requires_per_take_consent"] = true;
  combined["automatic_microphone_start"] = false;
  combined["transcription_supported"] = false;
  combined["transcription_options"] = Json{{"automatic", false}, {"download_model", false}, {"supported", false}};
  combined["memo_editing"] = true;
  combined["metadata_editing"] = true;
  return answer;
}

Answer storage_info(const Studio& studio) {
  const fs::path audio_folder = studio.store.root() / kAudioFolderName;
  const auto audio_bytes = recordings_folder_stats(audio_folder);
  if (!audio_bytes) return std::unexpected(audio_bytes.error());
  std::uint64_t trash_count = 0;
  for (const Json& recording : studio.store.db.recordings) {
    const Json* deleted_at = find_member(recording, "deleted_at");
    // A missing deleted_at and a null one both mean that the take is not in the trash. With 10
    // records of which 3 carry a time, the answer has recordings_count 7 and trash_count 3.
    if (deleted_at != nullptr && !deleted_at->is_null()) ++trash_count;
  }
  return Json{{"audio_bytes", *audio_bytes},
              {"path", utf8_lossy(studio.store.root().native())},
              {"recordings_count", studio.store.db.recordings.size() - trash_count},
              {"recordings_path", utf8_lossy(audio_folder.native())},
              {"trash_count", trash_count},
              {"version", kApplicationVersion}};
}

Answer open_settings_page(Studio& studio, const Json& arguments) {
  const std::string page = optional_string_arg(arguments, "page");
  // Only these two names get past this check, so the choice below may treat whatever is not
  // "sound" as the microphone page.
  if (page != "sound" && page != "microphone") return std::unexpected("invalid_setting");
  const auto opened = studio.opener->open_settings(page == "sound" ? SettingsPage::sound : SettingsPage::microphone);
  if (!opened) return std::unexpected(opened.error());
  return Json(nullptr);
}

// The audio folder, or with a `take_id` text the take's file selected in it.
Answer open_recordings_folder(Studio& studio, const Json& arguments) {
  const Json* take_id = find_member(arguments, "take_id");
  std::expected<void, std::string> opened;
  // An empty text is still a text: it goes to the lookup below and does not open the plain folder.
  if (take_id == nullptr || !take_id->is_string()) {
    opened = studio.opener->open(studio.store.root() / kAudioFolderName);
  } else {
    const std::string id = take_id->get<std::string>();
    if (auto found = studio.store.find_recording(id, true); !found) return std::unexpected(found.error());
    const auto path = studio.store.take_audio_path(id);
    if (!path) return std::unexpected(path.error());
    std::error_code error;
    // The form with an error code does not throw. It gives false when the check itself fails, so
    // that case is also answered as audio_file_missing.
    if (!fs::exists(*path, error)) return std::unexpected("audio_file_missing");
    opened = studio.opener->reveal(*path);
  }
  if (!opened) return std::unexpected(opened.error());
  return Json{{"opened", true}};
}

std::uint64_t wav_file_bytes(const fs::directory_entry& entry) {
  std::error_code error;
  // The status is that of the entry itself, not of a link's target, so a link to a WAV file is no
  // regular file here and adds 0.
  const fs::file_status status = entry.symlink_status(error);
  if (error || !fs::is_regular_file(status)) return 0;
  // The extension includes its dot, so "a.WAV" counts. A file named just ".wav" has no extension
  // by the library's rules and adds 0.
  const std::string extension = entry.path().extension().native();
  if (!equal_ignoring_ascii_case(extension, ".wav")) return 0;
  const std::uintmax_t size = entry.file_size(error);
  return error ? 0 : size;
}

}  // namespace

std::expected<std::uint64_t, std::string> recordings_folder_stats(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return std::unexpected(os_error_text(error.value()));
  std::uint64_t total = 0;
  while (entries != fs::directory_iterator()) {
    total += wav_file_bytes(*entries);
    entries.increment(error);
    // Failing to open the folder is an error, but a failure while stepping through it ends the
    // listing and the sum so far is returned.
    if (error) break;
  }
  return total;
}

std::optional<Answer> answer_system_action(Studio& studio, std::string_view name, const Json& arguments, bool local,
                                           bool recording) {
  if (name == "get_status") return status(studio, arguments, local, recording);
  if (name == "launch_app") return Json{{"available", true}, {"mcp_enabled", studio.store.db.permissions.enabled}};
  // The names below are for the local origin. Another caller gets the same empty answer as for an
  // unknown name.
  if (!local) return std::nullopt;
  if (name == "local_storage_info") return storage_info(studio);
  if (name == "local_open_windows_settings") return open_settings_page(studio, arguments);
  if (name == "local_open_recordings_folder") return open_recordings_folder(studio, arguments);
  return std::nullopt;
}

}  // namespace tonwick
