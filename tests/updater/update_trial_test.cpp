#include "platform/updater/program_folder.h"
#include "platform/updater/update_leftovers.h"
#include "platform/updater/update_trial.h"

#include "test_support/temp_folder.h"
#include "update_fixtures.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace tonwick {
namespace {

using namespace std::chrono_literals;

// Renames as the system makes them, except that the file system cannot
// exchange folders and the renames numbered in `failing` (from 1) fail.
class FailingRenamer final : public FolderRenamer {
 public:
  explicit FailingRenamer(std::set<int> failing) : failing_(std::move(failing)) {}
  int exchange(const char*, const char*) const override { return EINVAL; }
  int rename(const char* from, const char* to) const override {
    if (failing_.contains(++renames_)) return EIO;
    return FolderRenamer::rename(from, to);
  }

 private:
  std::set<int> failing_;
  mutable std::atomic<int> renames_{0};
};

// A program folder at 0.7.0 beside which updates to 0.8.0 are put in place.
class ProgramFolderTest : public ::testing::Test {
 protected:
  ProgramFolderTest() {
    lay_down(program_folder_, program_entries("0.7.0"));
    old_program_ = folder_snapshot(program_folder_);
    lay_down(new_program_.path(), program_entries("0.8.0"));
  }

  std::expected<InstalledUpdate, std::string> put_in_place(const FolderRenamer& renamer) {
    auto staging = UpdateStaging::create(program_folder_, renamer);
    if (!staging) return std::unexpected(staging.error());
    std::filesystem::copy(new_program_.path(), staging->new_program_folder(),
                          std::filesystem::copy_options::recursive);
    return staging->swap_in("0.8.0");
  }

  std::vector<std::string> beside() { return names_in(program_folder_.parent_path()); }

  TempFolder folder_;
  std::filesystem::path program_folder_ = folder_.path() / "lib" / "tonwick";
  TempFolder new_program_;
  std::map<std::string, std::string> old_program_;
};

// --- the two-step swap where folders cannot be exchanged in one step

TEST_F(ProgramFolderTest, TheTwoStepSwapPutsTheNewFolderInPlaceAndKeepsTheOld) {
  const FailingRenamer renamer({});
  const auto installed = put_in_place(renamer);
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(folder_snapshot(program_folder_), folder_snapshot(new_program_.path()));
  EXPECT_EQ(installed->previous, installed->staging / "previous");
  EXPECT_EQ(folder_snapshot(installed->previous), old_program_);
}

TEST_F(ProgramFolderTest, ATwoStepSwapWhoseSecondStepFailsPutsTheOldFolderBack) {
  const FailingRenamer renamer({2});
  const auto installed = put_in_place(renamer);
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "update_install_failed: cannot put the new Tonwick in place: Input/output error (os error 5)");
  EXPECT_EQ(folder_snapshot(program_folder_), old_program_);
  EXPECT_EQ(beside(), std::vector<std::string>{"tonwick"});
}

// When the old folder cannot be put back either, it is the only copy of the
// program: nothing removes it, neither the failed install nor a later sweep.
TEST_F(ProgramFolderTest, ATwoStepSwapThatCannotPutTheOldFolderBackKeepsIt) {
  const FailingRenamer renamer({2, 3});
  const auto installed = put_in_place(renamer);
  ASSERT_FALSE(installed);
  EXPECT_FALSE(std::filesystem::exists(program_folder_));
  const std::vector<std::string> left = beside();
  ASSERT_EQ(left.size(), 1u);
  const std::filesystem::path kept = program_folder_.parent_path() / left[0] / "previous";
  EXPECT_EQ(installed.error(),
            "update_install_failed: cannot put the new Tonwick in place: Input/output error (os error 5); "
            "the previous Tonwick is kept in " + kept.string());
  EXPECT_EQ(folder_snapshot(kept), old_program_);
  EXPECT_FALSE(sweep_update_leftovers(program_folder_));
  EXPECT_EQ(folder_snapshot(kept), old_program_);
}

// --- the new program's trial

// A program on trial: /bin/sh running `script` with the trial marker as $0.
class ProgramOnTrial {
 public:
  ProgramOnTrial(const std::string& script, const std::filesystem::path& marker) {
    const std::string shell = "/bin/sh", option = "-c", zero = marker.string();
    char* arguments[] = {const_cast<char*>(shell.c_str()), const_cast<char*>(option.c_str()),
                         const_cast<char*>(script.c_str()), const_cast<char*>(zero.c_str()), nullptr};
    if (posix_spawn(&pid_, shell.c_str(), nullptr, nullptr, arguments, environ) != 0) std::abort();
    pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  }
  ~ProgramOnTrial() {
    ::kill(pid_, SIGKILL);
    (void)status();
    ::close(pidfd_);
  }
  int pidfd() const { return pidfd_; }
  // How it ended; waits for it.
  int status() {
    if (!reaped_) {
      ::waitpid(pid_, &status_, 0);
      reaped_ = true;
    }
    return status_;
  }

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

struct TrialCase {
  std::string name;
  std::string script;
  std::chrono::milliseconds limit;
  std::set<int> failing_renames;  // empty: the system's renames
  TrialOutcome outcome;
  std::string reason;  // of the report, when the previous program is put back
};

void PrintTo(const TrialCase& trial, std::ostream* out) { *out << trial.name; }

class TrialTest : public ProgramFolderTest, public ::testing::WithParamInterface<TrialCase> {};

TEST_P(TrialTest, PutsThePreviousProgramBackUnlessTheNewOneConfirms) {
  const TrialCase& trial = GetParam();
  const FolderRenamer system;
  const auto installed = put_in_place(system);
  ASSERT_TRUE(installed) << installed.error();
  const UpdateTrial watched(*installed, trial.limit);
  ProgramOnTrial program(trial.script, installed->staging / "trial");
  const FailingRenamer failing(trial.failing_renames);
  const FolderRenamer& renamer = trial.failing_renames.empty() ? system : failing;

  const TrialOutcome outcome = watched.watch(program.pidfd(), renamer);
  EXPECT_EQ(outcome, trial.outcome);
  switch (outcome) {
    case TrialOutcome::confirmed:
      EXPECT_EQ(folder_snapshot(program_folder_), folder_snapshot(new_program_.path()));
      return;
    case TrialOutcome::restored:
      EXPECT_EQ(folder_snapshot(program_folder_), old_program_);
      EXPECT_EQ(watched.program_to_start(outcome), (program_folder_ / "Tonwick").string());
      break;
    case TrialOutcome::not_restored:
      // Whatever the program folder holds now, the previous program stays whole where it waited.
      EXPECT_EQ(folder_snapshot(installed->previous), old_program_);
      EXPECT_EQ(watched.program_to_start(outcome), (installed->previous / "Tonwick").string());
      break;
  }
  // The new program has ended: by itself, or by the watcher when it ran out of time.
  const int status = program.status();
  if (trial.limit < 1s) {
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  }
  EXPECT_EQ(read_text(installed->staging / "failed"), "0.8.0\n" + trial.reason);
  // A confirmation that comes after the claim changes nothing.
  confirm_installed_update(program_folder_);
  EXPECT_TRUE(std::filesystem::exists(installed->staging / "failed"));
  if (outcome != TrialOutcome::restored) return;
  // The previous program's start reads the report and clears the rest away.
  const auto failed = sweep_update_leftovers(program_folder_);
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->version, "0.8.0");
  EXPECT_EQ(failed->reason, trial.reason);
  EXPECT_EQ(beside(), std::vector<std::string>{"tonwick"});
}

const char* const kEnded = "the new version ended before it showed its window";

INSTANTIATE_TEST_SUITE_P(
    Trials, TrialTest,
    ::testing::Values(
        TrialCase{"ExitsAtOnce", "exit 127", 30s, {}, TrialOutcome::restored, kEnded},
        TrialCase{"Crashes", "kill -SEGV $$", 30s, {}, TrialOutcome::restored, kEnded},
        TrialCase{"NeverConfirms", "exec sleep 60", 300ms, {}, TrialOutcome::restored,
                  "the new version did not show its window within 300 ms"},
        TrialCase{"Confirms", "rm -- \"$0\"; exec sleep 60", 30s, {}, TrialOutcome::confirmed, ""},
        TrialCase{"ConfirmsAndEnds", "rm -- \"$0\"", 30s, {}, TrialOutcome::confirmed, ""},
        TrialCase{"CannotBePutBack", "exit 127", 30s, {2}, TrialOutcome::not_restored, kEnded},
        TrialCase{"CannotBePutBackNorUndone", "exit 127", 30s, {2, 3}, TrialOutcome::not_restored, kEnded}),
    [](const ::testing::TestParamInfo<TrialCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tonwick
