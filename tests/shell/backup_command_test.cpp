/*
 * Drives the backup_recordings command through the shell with a scripted folder picker, and checks
 * both the reply and what appears on disk. The picker's answer is queued before the call, because
 * the call does not return until the picker has answered. Success replies with the new folder's
 * path as a JSON string, a cancelled or abandoned backup replies null, and a refusal replies with
 * an error text. The tests without a backup mostly also check that the chosen folder stayed empty.
 */
#include "shell/backup_command.h"

#include "shell/command_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

class BackupCommandTest : public CommandTest {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so a body runs only after the store
  // was saved. The lock ends with this function, which leaves the studio free for the commands.
  void SetUp() override {
    auto studio = state->studio.lock();
    ASSERT_TRUE(studio.has_value());
    ASSERT_TRUE((*studio)->store.save().has_value());
  }

  bool chosen_folder_is_empty() const { return std::filesystem::is_empty(chosen.path()); }


  TempFolder chosen;
};

TEST_F(BackupCommandTest, OnlyTheMainWindowMayBackUp) {
  EXPECT_EQ(error_of(call("backup_recordings", Json::object(), "mini")), "main_window_required");
  // The refusal comes before the picker opens, so no dialog was requested.
  EXPECT_TRUE(dialogs.requests().empty());
}

TEST_F(BackupCommandTest, CopiesIntoANewFolderInsideTheChosenOneEvenWithMainHidden) {
  // The parent differs from the chosen folder, so the start folder checked below cannot be
  // mistaken for the picker's answer.
  documents = chosen.path().parent_path();
  dialogs.queue_answer(chosen.path());
  const Json path = answer_json(call("backup_recordings"));
  ASSERT_TRUE(path.is_string());
  const std::filesystem::path folder = path.get<std::string>();
  EXPECT_EQ(folder.parent_path(), chosen.path());
  EXPECT_TRUE(folder.filename().string().starts_with("Tonwick-backup-"));
  EXPECT_TRUE(std::filesystem::exists(folder / "BACKUP_COMPLETE.txt"));

  const auto requests = dialogs.requests();
  ASSERT_EQ(requests.size(), 1U);
  EXPECT_EQ(requests[0].kind, DialogRequest::Kind::folder);
  EXPECT_EQ(requests[0].start_folder, documents);
}

// A backup that the program's end abandons answers as a cancelled picker and leaves no backup folder.
TEST_F(BackupCommandTest, ABackupAbandonedAsTheProgramEndsAnswersNull) {
  dialogs.queue_answer(chosen.path());
  // The stop is requested first, so the backup finds it already in place once the picker has
  // answered.
  state->work_stop.stop_all();
  auto reply = call("backup_recordings");
  ASSERT_TRUE(reply && *reply);
  EXPECT_EQ(**reply, "null");
  EXPECT_TRUE(chosen_folder_is_empty());
}

TEST_F(BackupCommandTest, ACancelledPickerAnswersNull) {
  dialogs.queue_answer(std::nullopt);
  auto reply = call("backup_recordings");
  ASSERT_TRUE(reply && *reply);
  EXPECT_EQ(**reply, "null");
  EXPECT_EQ(dialogs.requests().at(0).start_folder, std::nullopt);  // no Documents folder known
  EXPECT_TRUE(chosen_folder_is_empty());
}

TEST_F(BackupCommandTest, NothingIsCopiedWhileTheStudioIsBusy) {
  ASSERT_TRUE(answer_json(call("record_action", {{"action", "press"}})).is_object());
  dialogs.queue_answer(chosen.path());
  EXPECT_EQ(error_of(call("backup_recordings")), "settings_busy");
  // Cancelling ends the take, so that it no longer accounts for the second refusal below.
  ASSERT_TRUE(answer_json(call("record_action", {{"action", "cancel"}})).is_object());

  {
    // The inner scope gives the lock back before the next call, which needs the studio itself.
    auto studio = state->studio.lock();
    ASSERT_TRUE(studio.has_value());
    (*studio)->reference_run.emplace();
  }
  dialogs.queue_answer(chosen.path());
  EXPECT_EQ(error_of(call("backup_recordings")), "settings_busy");
  EXPECT_TRUE(chosen_folder_is_empty());
}

TEST_F(BackupCommandTest, APoisonedApplicationLockAnswersBackupUnavailable) {
  poison(state->studio);
  dialogs.queue_answer(chosen.path());
  EXPECT_EQ(error_of(call("backup_recordings")), "backup_unavailable");
  EXPECT_TRUE(chosen_folder_is_empty());
}

TEST_F(BackupCommandTest, APickerThatCannotBeShownAnswersItsError) {
  dialogs.queue_answer(std::unexpected(std::string("no folder picker")));
  EXPECT_EQ(error_of(call("backup_recordings")), "no folder picker");
}

// The picker is open without any lock: the studio and the windows go on meanwhile.
TEST_F(BackupCommandTest, TheStudioAnswersWhileThePickerIsOpen) {
  // A held picker would block call() on this thread, so the command runs through call_async and
  // stays open until answer_held().
  dialogs.queue_held();
  auto backup = call_async("backup_recordings");
  ASSERT_TRUE(dialogs.wait_until_held(10s));
  EXPECT_TRUE(answer_json(call("overview")).is_object());
  shell.post_to_main([] {});
  shell.drain();
  ASSERT_TRUE(dialogs.answer_held(chosen.path()));
  auto reply = backup.get();
  ASSERT_TRUE(reply && *reply);
  EXPECT_TRUE(Json::parse((*reply)->text()).get<std::string>().starts_with(chosen.path().string() + "/Tonwick-backup-"));
}

}  // namespace
}  // namespace tonwick
