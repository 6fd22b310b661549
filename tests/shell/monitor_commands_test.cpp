/*
 * Sends the microphone-monitor commands through the command fixture and compares their JSON
 * answers or error codes. A test first arranges the fake audio host and the visibility of the main
 * window, then issues a command with a window label and reads the reply. The window refusals and a
 * failed device job share one error code, so the host's call count and the engine's own, different
 * code show how far a request got.
 */
#include "shell/monitor_commands.h"

#include "shell/command_fixture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace tonwick {
namespace {

class MonitorCommandsTest : public CommandTest {
 protected:

  static Json monitor_on() { return {{"enabled", true}, {"inputId", ""}, {"outputId", ""}}; }
  static Json monitor_off() { return {{"enabled", false}, {"inputId", ""}, {"outputId", ""}}; }
  static Json test_input() { return {{"direction", "input"}, {"deviceId", ""}}; }
};

TEST_F(MonitorCommandsTest, DevicesAreListedByAJob) {
  audio_host->add_device({"mic.a", "Mic A", DeviceDirection::input}, {{1, 48000}, SampleFormat::f32});
  audio_host->add_device({"out.a", "Speakers", DeviceDirection::output}, {{2, 48000}, SampleFormat::f32});
  const Json lists = answer_json(call("mic_monitor_devices", Json::object(), "mini"));
  EXPECT_EQ(lists, Json::parse(R"({"inputs":[{"id":"mic.a","name":"Mic A"}],"outputs":[{"id":"out.a","name":"Speakers"}]})"));
}

TEST_F(MonitorCommandsTest, AJobThatFailsAnswersTheFamilyCode) {
  // The callback throws on host calls until it is replaced, so the listing job fails. Clearing it
  // with an empty function lets the same command succeed, which shows that the failure leaves
  // nothing behind.
  audio_host->on_call([](FakeAudioHost::Call) { throw std::runtime_error("device layer broke"); });
  EXPECT_EQ(error_of(call("mic_monitor_devices")), "monitor_unavailable");
  audio_host->on_call({});
  EXPECT_EQ(answer_json(call("mic_monitor_devices")), Json::parse(R"({"inputs":[],"outputs":[]})"));
}

// Devices start only for a visible "main"; the rule passes when the engine itself answers.
TEST_F(MonitorCommandsTest, DeviceTestsNeedAVisibleMainWindow) {
  EXPECT_EQ(error_of(call("test_audio_device", test_input(), "main")), "monitor_unavailable");  // hidden
  show_main();
  // The window is visible from here on, so these two refusals rest on the label alone. "Main"
  // differs from "main" only in case, so the comparison must be exact.
  EXPECT_EQ(error_of(call("test_audio_device", test_input(), "mini")), "monitor_unavailable");
  EXPECT_EQ(error_of(call("test_audio_device", test_input(), "Main")), "monitor_unavailable");
  // A visibility query that fails counts as a refusal, not as permission. The injected failure is
  // used up by one request, so the last call of this test gets through.
  shell.fail_next("is_visible", "main", "window query failed");
  EXPECT_EQ(error_of(call("test_audio_device", test_input(), "main")), "monitor_unavailable");
  EXPECT_EQ(audio_host->call_count(FakeAudioHost::Call::devices), 0U);

  // No device was added to the host, so the engine has no input to open and answers with its own
  // code.
  EXPECT_EQ(error_of(call("test_audio_device", test_input(), "main")), "mic_monitor_input_unavailable");
}

TEST_F(MonitorCommandsTest, SwitchingTheMonitorOnNeedsAVisibleMainButOffWorksFromAnywhere) {
  EXPECT_EQ(error_of(call("set_mic_monitor", monitor_on(), "main")), "monitor_unavailable");  // hidden
  EXPECT_EQ(error_of(call("set_mic_monitor", monitor_on(), "mini")), "monitor_unavailable");
  EXPECT_EQ(audio_host->call_count(FakeAudioHost::Call::devices), 0U);
  EXPECT_EQ(answer_json(call("set_mic_monitor", monitor_off(), "mini")), Json::parse(R"({"kind":"off"})"));
  EXPECT_EQ(answer_json(call("set_mic_monitor", monitor_off(), "main")), Json::parse(R"({"kind":"off"})"));

  show_main();
  EXPECT_EQ(error_of(call("set_mic_monitor", monitor_on(), "main")), "mic_monitor_input_unavailable");
  // A failed start is kept as the monitor's state, and a window that may not start the monitor can
  // still read it.
  EXPECT_EQ(answer_json(call("mic_monitor_status", Json::object(), "mini"))["kind"], "failed");
}

TEST_F(MonitorCommandsTest, APoisonedMonitorLockAnswersMonitorUnavailable) {
  poison(*state->mic_monitor);
  EXPECT_EQ(error_of(call("mic_monitor_status")), "monitor_unavailable");
  // Switching off skips the window rule but still has to take the monitor lock, so it fails as
  // well.
  EXPECT_EQ(error_of(call("set_mic_monitor", monitor_off(), "main")), "monitor_unavailable");
  // The device list and the studio do not need that lock.
  EXPECT_TRUE(answer_json(call("mic_monitor_devices")).is_object());
  EXPECT_TRUE(answer_json(call("overview")).is_object());
}

}  // namespace
}  // namespace tonwick
