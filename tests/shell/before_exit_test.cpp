/*
 * Checks that a take still in progress is stored before the process ends, through two entry
 * points. finish_take_before_restart hands its outcome to a callback and passes on a single error
 * text, while finish_take_before_exit returns its outcome directly, with a list of messages about
 * what was lost. The parameterized tests start a take from the window and in the mode given by
 * RestartCase. The failure tests start one from the main window and then make either the recorder
 * or the library file fail.
 */
#include "shell/before_exit.h"

#include "test_support/shell_context_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace tonwick {
namespace {

struct RestartCase {
  std::string name;
  std::string window;  // which window's record control started the take
  std::string mode;
};

void PrintTo(const RestartCase& restart, std::ostream* out) { *out << restart.name; }

class BeforeExitTest : public ShellContextTest, public ::testing::WithParamInterface<RestartCase> {
 protected:
  // Turns the callback into a return value. The callback writes to a local promise by reference,
  // so this must wait on the future before it returns. The callback has to run exactly once: a
  // second set_value would throw, and a missing one would block here.
  std::expected<void, std::string> prepare_restart() {
    std::promise<std::expected<void, std::string>> ready;
    finish_take_before_restart(*context, [&ready](std::expected<void, std::string> outcome) {
      ready.set_value(std::move(outcome));
    });
    return ready.get_future().get();
  }

  bool recorder_played() {
    return with_studio([&](Studio&) {
      return std::ranges::any_of(recorder_script->calls,
                                 [](const std::string& call) { return call == "play_loop" || call == "play_once"; });
    });
  }

  // GetParam() is valid only inside TEST_P, so the TEST_F cases below call start_main_take
  // themselves.
  void start_take() {
    if (GetParam().window == "main") {
      start_main_take(GetParam().mode);
    } else {
      start_mini_take(GetParam().mode);
    }
  }
};

// A restart or a signal ends the process without closing the windows: a take
// still being recorded is saved before, from either window and in either mode,
// and nothing starts playing on the way out.
TEST_P(BeforeExitTest, SavesTheTakeBeingRecorded) {
  start_take();
  EXPECT_TRUE(prepare_restart());
  EXPECT_EQ(recorder_phase(), Phase::idle);
  EXPECT_EQ(recordings(), 1u);
  EXPECT_FALSE(recorder_played());
}

TEST_P(BeforeExitTest, TheEndOfTheProgramSavesTheTakeBeingRecorded) {
  start_take();
  EXPECT_TRUE(finish_take_before_exit(*context));
  EXPECT_EQ(recorder_phase(), Phase::idle);
  EXPECT_EQ(recordings(), 1u);
  EXPECT_FALSE(recorder_played());
}

// Each value runs once per TEST_P, which gives eight tests with names such as
// Takes/BeforeExitTest.SavesTheTakeBeingRecorded/MiniHold. GoogleTest needs the names to be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(Takes, BeforeExitTest,
                         ::testing::Values(RestartCase{"MainHold", "main", "hold_loop"},
                                           RestartCase{"MainContinuous", "main", "continuous"},
                                           RestartCase{"MiniHold", "mini", "hold_loop"},
                                           RestartCase{"MiniContinuous", "mini", "continuous"}),
                         [](const ::testing::TestParamInfo<RestartCase>& info) { return info.param.name; });

TEST_F(BeforeExitTest, WithoutATakeNothingIsSaved) {
  EXPECT_TRUE(prepare_restart());
  EXPECT_TRUE(finish_take_before_exit(*context));
  EXPECT_EQ(recordings(), 0u);
}

TEST_F(BeforeExitTest, ATakeThatCannotBeSavedKeepsTheProgramFromRestarting) {
  start_main_take("hold_loop");
  recorder_script->stop_result = std::unexpected(std::string("the device went away"));
  EXPECT_EQ(prepare_restart(), std::unexpected(std::string("the device went away")));
  EXPECT_EQ(recordings(), 0u);
}

TEST_F(BeforeExitTest, TheEndOfTheProgramTellsWhyATakeCouldNotBeSaved) {
  start_main_take("continuous");
  recorder_script->stop_result = std::unexpected(std::string("the device went away"));
  using Lost = std::vector<std::string>;
  EXPECT_EQ(finish_take_before_exit(*context),
            std::unexpected(Lost{"the take being recorded could not be saved: the device went away"}));
  EXPECT_EQ(recordings(), 0u);
}

// A take that the library cannot store keeps the program from restarting, and
// the end of the program, which cannot wait, says which take it loses and why.
TEST_F(BeforeExitTest, ATakeTheLibraryCannotStoreIsToldAsLostAtTheEnd) {
  // A directory in the place of library.json makes the write fail with error 21, while the
  // recorder itself can still stop normally.
  std::filesystem::create_directory(data_folder.path() / "library.json");
  start_main_take("hold_loop");
  const std::string refused = "take_not_saved: Is a directory (os error 21)";
  EXPECT_EQ(prepare_restart(), std::unexpected(refused));
  using Lost = std::vector<std::string>;
  // The failed restart leaves the clip in the recorder, so its id can be read here and the exit
  // can still name the take.
  const auto id = with_studio([](Studio& studio) { return studio.recorder.clip()->id; });
  EXPECT_EQ(finish_take_before_exit(*context),
            std::unexpected(Lost{"the take " + id + " (1.0 s) is lost: it could not be saved: Is a directory (os error 21)"}));
  EXPECT_EQ(recordings(), 0u);
}

}  // namespace
}  // namespace tonwick
