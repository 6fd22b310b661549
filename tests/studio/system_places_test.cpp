/*
 * Checks the tools that report on the studio and open places outside it: status, launch, storage
 * figures, settings pages and the recordings folder. Requests go through handle_tool, either as
 * the local user or as the assistant, and the flag for this decides which tools exist and whether
 * permissions apply. Nothing is really opened: opener_ notes each request and returns a set
 * result, so a test can tell a refusal made before opening from a failure to open.
 */
#include "studio/system_places.h"
#include "studio/tool_handler.h"

#include "test_support/studio_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tonwick {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTrashedId = "11111111-2222-4333-8444-555555555555";

// The parent folder must exist, as a stream does not create it. The temporary stream closes at the
// end of the statement, so the full size is on disk when the next line runs.
void write_file_of_size(const fs::path& path, std::size_t bytes) { std::ofstream(path) << std::string(bytes, 'x'); }

class SystemPlaces : public StudioTest {
 protected:
  std::expected<Json, std::string> call(std::string_view name, const Json& arguments = Json::object(),
                                        bool local = true) {
    return handle_tool(studio(), name, arguments, local);
  }
  // A success becomes "ok: " and the reply, so a call that should have failed shows its reply in
  // the failed comparison.
  std::string error(std::string_view name, const Json& arguments = Json::object(), bool local = true) {
    const auto reply = call(name, arguments, local);
    return reply ? "ok: " + reply->dump() : reply.error();
  }
  fs::path audio_folder() const { return root() / "audio"; }
};

TEST_F(SystemPlaces, StatusAddsTheStudioMembers) {
  // The flags are mixed on purpose: library and taxonomy_manage on, taxonomy_read off, so a status
  // member that reads the wrong flag shows up.
  store().db.permissions = Permissions{.enabled = true, .library = true, .taxonomy_read = false,
                                       .taxonomy_manage = true, .transcript = false};
  const auto status = call("get_status", Json::object(), false);
  ASSERT_TRUE(status) << status.error();
  const Json expected_members{
      {"connected", true},
      {"app_version", "0.7.0"},
      {"practice_events", true},
      {"recording", false},
      {"busy", false},
      {"library_metadata_allowed", true},
      {"taxonomy_read_allowed", false},
      {"taxonomy_manage_allowed", true},
      {"audio_transfer", true},
      {"audio_transfer_requires_per_take_consent", true},
      {"automatic_microphone_start", false},
      {"transcription_supported", false},
      {"transcription_options", {{"automatic", false}, {"download_model", false}, {"supported", false}}},
      {"memo_editing", true},
      {"metadata_editing", true},
  };
  for (const auto& [member, value] : expected_members.items()) EXPECT_EQ((*status)[member], value) << member;
  EXPECT_EQ((*status)["platform"], "linux");
  EXPECT_EQ((*status)["version"], "0.6.13");
  EXPECT_EQ((*status)["mcp_enabled"], true);
  // The 15 members listed above plus 7 more make 22. A member that is added or lost fails here
  // even if no line names it.
  EXPECT_EQ(status->size(), expected_members.size() + 7);
}

TEST_F(SystemPlaces, StatusReportsRecordingAndBusy) {
  // An empty run is enough to make the studio busy, while recording stays false because the
  // recorder is idle.
  studio().reference_run = ReferenceRun{};
  auto status = call("get_status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["recording"], false);
  EXPECT_EQ((*status)["busy"], true);

  // Without the run, busy can come only from the recording that the press starts.
  studio().reference_run.reset();
  ASSERT_TRUE(apply_record_action(studio(), "press"));
  status = call("get_status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["recording"], true);
  EXPECT_EQ((*status)["busy"], true);
}

// Without the permission the assistant gets an error, while the local user still gets the full
// status with mcp_enabled false.
TEST_F(SystemPlaces, StatusWhileTheAssistantIsShutOut) {
  const auto status = call("get_status");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ((*status)["mcp_enabled"], false);
  EXPECT_EQ((*status)["connected"], true);
  EXPECT_EQ(error("get_status", Json::object(), false), "mcp_disabled");
}

TEST_F(SystemPlaces, LaunchApp) {
  EXPECT_EQ(call("launch_app"), (Json{{"available", true}, {"mcp_enabled", false}}));
  store().db.permissions.enabled = true;
  EXPECT_EQ(call("launch_app", Json::object(), false), (Json{{"available", true}, {"mcp_enabled", true}}));
  // The first 18 characters are the error code with its colon; the detail after it is left open.
  EXPECT_EQ(error("launch_app", Json{{"extra", 1}}, false).substr(0, 18), "invalid_arguments:");
  studio().reference_run = ReferenceRun{};
  EXPECT_EQ(error("launch_app"), "recording_in_progress");
}

// The total covers regular files with a wav extension directly in the folder, in either case and
// whether or not their take is in the trash.
TEST_F(SystemPlaces, StorageInfoCountsWavFilesAndTakes) {
  add_take(kTakeId);
  add_take(kTrashedId);
  store().db.recordings.back()["deleted_at"] = 1700000000000;
  store().db.recordings.push_back(Json{{"id", "no file"}});  // `deleted_at` absent: not in the trash
  const std::uintmax_t take_files = fs::file_size(audio_folder() / (std::string(kTakeId) + ".wav")) +
                                    fs::file_size(audio_folder() / (std::string(kTrashedId) + ".wav"));
  // Of these only LOUD.WAV counts, for 100 bytes. A file named just "wav" has no extension, a
  // folder called folder.wav is neither counted nor entered, and the link would count the 100
  // bytes twice.
  write_file_of_size(audio_folder() / "LOUD.WAV", 100);
  write_file_of_size(audio_folder() / "notes.txt", 50);
  write_file_of_size(audio_folder() / "wav", 10);
  fs::create_directory(audio_folder() / "folder.wav");
  write_file_of_size(audio_folder() / "folder.wav" / "inner.wav", 1000);
  fs::create_symlink(audio_folder() / "LOUD.WAV", audio_folder() / "link.wav");

  const auto info = call("local_storage_info");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(*info, (Json{{"audio_bytes", take_files + 100},
                         {"path", root().string()},
                         {"recordings_count", 2},
                         {"recordings_path", audio_folder().string()},
                         {"trash_count", 1},
                         {"version", "0.7.0"}}));
}

TEST_F(SystemPlaces, StorageInfoWithoutAnAudioFolder) {
  fs::remove_all(audio_folder());
  EXPECT_EQ(error("local_storage_info"), "No such file or directory (os error 2)");
  EXPECT_EQ(recordings_folder_stats(audio_folder()).error(), "No such file or directory (os error 2)");
  // A plain file now stands where the folder should be, which gives a different error from a
  // missing one.
  write_file_of_size(audio_folder(), 10);
  EXPECT_EQ(recordings_folder_stats(audio_folder()).error(), "Not a directory (os error 20)");
}

TEST_F(SystemPlaces, SettingsPages) {
  EXPECT_EQ(call("local_open_windows_settings", Json{{"page", "sound"}}), Json(nullptr));
  EXPECT_EQ(call("local_open_windows_settings", Json{{"page", "microphone"}}), Json(nullptr));
  // The page must match exactly, so a capital letter, an empty text, null and a number are all
  // refused.
  for (const Json& page : {Json("Sound"), Json(""), Json(nullptr), Json(3)}) {
    EXPECT_EQ(error("local_open_windows_settings", Json{{"page", page}}), "invalid_setting") << page;
  }
  EXPECT_EQ(error("local_open_windows_settings"), "invalid_setting");
  opener_.set_result(std::unexpected("settings_unavailable: none"));
  EXPECT_EQ(error("local_open_windows_settings", Json{{"page", "sound"}}), "settings_unavailable: none");
  // Three requests reached the opener: the two that worked and the one it failed. The five with an
  // invalid or absent page did not.
  EXPECT_EQ(opener_.calls(), (std::vector<OpenerCall>{{OpenerCall::Kind::settings, {}, SettingsPage::sound},
                                                      {OpenerCall::Kind::settings, {}, SettingsPage::microphone},
                                                      {OpenerCall::Kind::settings, {}, SettingsPage::sound}}));
}

TEST_F(SystemPlaces, RecordingsFolderOrOneTake) {
  add_take(kTakeId);
  add_take(kTrashedId);
  store().db.recordings.back()["deleted_at"] = 1;
  const Json opened{{"opened", true}};
  EXPECT_EQ(call("local_open_recordings_folder"), opened);
  // A take_id that is not text, here null and 12, counts as not given and opens the whole folder.
  // An empty text is still an id, and no take has it.
  EXPECT_EQ(call("local_open_recordings_folder", Json{{"take_id", nullptr}}), opened);
  EXPECT_EQ(call("local_open_recordings_folder", Json{{"take_id", 12}}), opened);
  EXPECT_EQ(call("local_open_recordings_folder", Json{{"take_id", kTakeId}}), opened);
  EXPECT_EQ(error("local_open_recordings_folder", Json{{"take_id", ""}}), "recording_not_found");
  EXPECT_EQ(error("local_open_recordings_folder", Json{{"take_id", kTrashedId}}), "recording_not_found");
  const fs::path take_file = audio_folder() / (std::string(kTakeId) + ".wav");
  EXPECT_EQ(opener_.calls(), (std::vector<OpenerCall>{{OpenerCall::Kind::open, audio_folder()},
                                                      {OpenerCall::Kind::open, audio_folder()},
                                                      {OpenerCall::Kind::open, audio_folder()},
                                                      {OpenerCall::Kind::reveal, take_file}}));

  opener_.set_result(std::unexpected("no handler"));
  EXPECT_EQ(error("local_open_recordings_folder", Json{{"take_id", kTakeId}}), "no handler");
  EXPECT_EQ(error("local_open_recordings_folder"), "no handler");
  // The opener is still set to fail, so this error shows that the file is looked for before the
  // opener is asked.
  fs::remove(take_file);
  EXPECT_EQ(error("local_open_recordings_folder", Json{{"take_id", kTakeId}}), "audio_file_missing");
  // This take is in the library, so it is the form of its id that gets it refused, not the lookup.
  add_take("not-a-uuid");
  EXPECT_EQ(error("local_open_recordings_folder", Json{{"take_id", "not-a-uuid"}}), "invalid_take_id");
}

TEST_F(SystemPlaces, PlacesAreRefusedWhileBusyAndFromTheAssistant) {
  store().db.permissions.enabled = true;
  // The assistant gets unknown_tool even with its permission on, as if these tools did not exist.
  for (const char* name : {"local_storage_info", "local_open_windows_settings", "local_open_recordings_folder"}) {
    EXPECT_EQ(error(name, Json::object(), false), "unknown_tool") << name;
  }
  ASSERT_TRUE(apply_record_action(studio(), "press"));
  EXPECT_EQ(error("local_open_windows_settings", Json{{"page", "sound"}}), "recording_in_progress");
  EXPECT_EQ(error("local_open_recordings_folder"), "recording_in_progress");
  // Only the tools that open something are refused during a recording; reading the storage figures
  // still works.
  EXPECT_TRUE(call("local_storage_info"));
  EXPECT_TRUE(opener_.calls().empty());
}

}  // namespace
}  // namespace tonwick
