/*
 * Checks how AppState shares its parts between threads: the studio sits behind the application
 * lock, while the microphone and pitch monitors have locks of their own and can outlive the state.
 * Tests open a state on a temporary folder with fake audio, then take locks in different orders,
 * poison the application lock or destroy the state. The last test runs the bridge loop on its own
 * thread to show that poisoning ends it.
 */
#include "shell/app_state.h"

#include "platform/audio/fake_host.h"
#include "test_support/bridge_host.h"
#include "test_support/eventually.h"
#include "test_support/temp_folder.h"
#include "transport/bridge_protocol.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>

namespace tonwick {
namespace {

class AppStateTest : public ::testing::Test {
 protected:
  // Returns null after recording a failure, because ASSERT cannot be used in a function that
  // returns a value. Callers therefore check the pointer before using it.
  std::unique_ptr<AppState> make_state() {
    auto studio = open_studio_with_fake_audio(data_folder.path(), desktop);
    if (!studio) {
      ADD_FAILURE() << studio.error();
      return nullptr;
    }
    return std::make_unique<AppState>(std::move(*studio), audio_host);
  }

  // Fails inside the application lock, as a command whose change threw half-way.
  static void poison(ApplicationLock& application_lock) {
    // The exception unwinds through the held guard, which is what marks the lock as poisoned; a
    // normal release would not. It is caught here so that the test can go on.
    try {
      auto studio = application_lock.lock();
      throw std::runtime_error("failed inside");
    } catch (const std::runtime_error&) {
    }
  }

  // Declared in the fixture, so the folder and desktop outlive the state that a test holds in a
  // local variable.
  TempFolder data_folder;
  HeadlessDesktop desktop;
  std::shared_ptr<FakeAudioHost> audio_host = std::make_shared<FakeAudioHost>();
};

TEST_F(AppStateTest, StartsWithTheOpenedStudioAndIdleMonitors) {
  auto state = make_state();
  ASSERT_TRUE(state);
  {
    // The block releases the application lock before the monitors are examined.
    auto studio = state->studio.lock();
    ASSERT_TRUE(studio.has_value());
    EXPECT_EQ((*studio)->store.root(), data_folder.path());
    EXPECT_FALSE((*studio)->mini_origin);
  }
  EXPECT_FALSE(state->pitch_analyzer->busy());
  auto mic_monitor = state->mic_monitor->lock();
  ASSERT_TRUE(mic_monitor.has_value());
  EXPECT_EQ((*mic_monitor)->status(), MicMonitorStatus::off());
}

// The job thread is declared last, so it is destroyed and joined first, while both guards are
// still held. If the microphone monitor shared either lock, this test would hang instead of
// failing.
TEST_F(AppStateTest, EachMemberHasItsOwnLock) {
  auto state = make_state();
  ASSERT_TRUE(state);
  // The pitch monitor lock before the application lock, as "set_voice_pitch_monitor" takes them.
  auto pitch_monitor = state->pitch_monitor->lock();
  auto studio = state->studio.lock();
  ASSERT_TRUE(pitch_monitor.has_value());
  ASSERT_TRUE(studio.has_value());
  // A job on another thread reaches the microphone monitor meanwhile.
  std::jthread job([monitor = state->mic_monitor] { EXPECT_TRUE(monitor->lock().has_value()); });
}

TEST_F(AppStateTest, APoisonedApplicationLockLeavesTheMonitorsUsable) {
  auto state = make_state();
  ASSERT_TRUE(state);
  poison(state->studio);
  auto studio = state->studio.lock();
  ASSERT_FALSE(studio.has_value());
  // The failure comes back as an error value from lock(), so a command can pass it on as its
  // answer.
  EXPECT_EQ(studio.error(), "poisoned lock: another task failed inside");
  EXPECT_TRUE(state->mic_monitor->lock().has_value());
  EXPECT_TRUE(state->pitch_monitor->lock().has_value());
}

TEST_F(AppStateTest, AJobKeepsItsMonitorAfterTheStateIsGone) {
  auto state = make_state();
  ASSERT_TRUE(state);
  // These copies share ownership with the state, as a job on another thread would, and keep both
  // objects alive across the reset.
  auto monitor = state->mic_monitor;
  auto analyzer = state->pitch_analyzer;
  state.reset();
  auto mic_monitor = monitor->lock();
  ASSERT_TRUE(mic_monitor.has_value());
  EXPECT_EQ((*mic_monitor)->status(), MicMonitorStatus::off());
  // Succeeds because nobody has marked the analyzer busy, and shows that it can still be changed.
  EXPECT_TRUE(analyzer->try_set_busy());
}

TEST_F(AppStateTest, TheBridgeServesUnderTheApplicationLockAndEndsWhenItIsPoisoned) {
  auto state = make_state();
  ASSERT_TRUE(state);
  auto host = init_bridge(data_folder.path());
  ASSERT_TRUE(host.has_value()) << host.error();
  const auto status_file = host->folder.path() / kStatusFileName;

  BridgeService service(*host);
  std::atomic<bool> loop_ended = false;
  // Declared after everything the lambda refers to, so that the thread is joined before any of it
  // is destroyed, also when an ASSERT returns early.
  std::jthread bridge([&](std::stop_token stop) {
    mcp_bridge_loop(stop, [&] { return serve_bridge_pass_locked(state->studio, service); });
    loop_ended = true;
  });
  // The status file proves that a pass ran under the lock before the lock is poisoned.
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(status_file); }));

  poison(state->studio);
  // No stop was requested, so the loop can have ended only because a pass returned false.
  ASSERT_TRUE(eventually([&] { return loop_ended.load(); }));
  // No pass touches the folder any more: a removed status stays away, even for a
  // service that has written nothing yet and would write it at once.
  std::filesystem::remove(status_file);
  BridgeService unused(*host);
  EXPECT_FALSE(serve_bridge_pass_locked(state->studio, unused));
  EXPECT_FALSE(std::filesystem::exists(status_file));
}

}  // namespace
}  // namespace tonwick
