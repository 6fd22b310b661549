/*
 * Drives the microphone monitor on a fake host and checks what it answers, which streams it opens
 * or closes, and how it reacts to devices that come and go. `configure` answers for the start or
 * change it was asked for; what happens afterwards shows only in `status`, which the tests
 * therefore poll. Streams are known by the order in which the host built them: a start builds the
 * input as 0 and the output as 1, and whatever is opened next becomes 2. Much of what is checked
 * rests on these numbers.
 */
#include "mic_monitor/mic_monitor.h"
#include "platform/audio/fake_host.h"
#include "test_support/eventually.h"

#include <gtest/gtest.h>

#include <vector>

namespace tonwick {
namespace {

using namespace std::chrono_literals;
using Call = FakeAudioHost::Call;
using StatusKind = MicMonitorStatus::Kind;

const DeviceConfig kMic{{1, 48000}, SampleFormat::f32};
const DeviceConfig kSpeakers{{2, 48000}, SampleFormat::f32};

TEST(MicMonitorStatusTest, SerializesKindThenError) {
  struct Case {
    MicMonitorStatus status;
    std::string json;
  };
  // "error" is written only for the two kinds that carry one.
  for (const Case& c : {Case{MicMonitorStatus::off(), R"({"kind":"off"})"},
                        Case{MicMonitorStatus::on(), R"({"kind":"on"})"},
                        Case{MicMonitorStatus::waiting("mic_monitor_output_unavailable"),
                             R"({"kind":"waiting","error":"mic_monitor_output_unavailable"})"},
                        Case{MicMonitorStatus::failed("mic_monitor_stream_failed"),
                             R"({"kind":"failed","error":"mic_monitor_stream_failed"})"}}) {
    EXPECT_EQ(serialize_mic_monitor_status(c.status), c.json);
  }
}

class MicMonitorTest : public ::testing::Test {
 protected:
  MicMonitorTest() {
    host->add_device({"mic.a", "Mic A", DeviceDirection::input}, kMic);
    host->add_device({"mic.x", "Mic X", DeviceDirection::input}, kMic);
    add_output("out.b", "Speakers");
    add_output("out.c", "Headphones");
    host->set_default(DeviceDirection::input, "mic.a");
    host->set_default(DeviceDirection::output, "out.b");
  }

  // Also used in the middle of tests, to bring back a lost output or to add one that was missing.
  void add_output(const std::string& id, const std::string& name) {
    host->add_device({id, name, DeviceDirection::output}, kSpeakers);
  }

  FakeStream stream(std::size_t index) {
    auto built = host->wait_for_stream(index, 10s);
    EXPECT_TRUE(built);
    return *built;
  }

  // The monitor notices lost devices and stream errors in its own time, so a single look at the
  // status could come too early.
  bool status_becomes(StatusKind kind, const std::string& error = {}) {
    return eventually([&] { return monitor.status() == MicMonitorStatus{kind, error}; });
  }

  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  // Declared after `host`, which its initializer needs.
  MicMonitor monitor{host};
};

TEST_F(MicMonitorTest, PlaysTheInputOnTheOutputAtAQuarterOfFullScale) {
  ASSERT_EQ(monitor.configure(true, "mic.a", "out.b"), MicMonitorStatus::on());
  FakeStream input = stream(0);
  FakeStream output = stream(1);
  EXPECT_EQ(output.device().id, "out.b");
  const std::vector<float> voice{0.4f, 0.8f, 0.4f};
  ASSERT_TRUE(input.push_input(std::span<const float>(voice)));
  // Two frames on two channels: 0.4 and 0.8 at a quarter are 0.1 and 0.2, each played twice. The
  // third sample is pushed because a frame is made from a pair of neighbours, so the last one has
  // to wait for its successor.
  EXPECT_EQ(output.pull_output<float>(2), (std::vector<float>{0.1f, 0.1f, 0.2f, 0.2f}));
}

TEST_F(MicMonitorTest, EnablingAgainWithTheSameIdsKeepsTheWorker) {
  ASSERT_TRUE(monitor.configure(true, "mic.a", "out.b"));
  ASSERT_EQ(monitor.configure(true, "mic.a", "out.b"), MicMonitorStatus::on());
  // Still the first input and output: nothing was reopened.
  EXPECT_EQ(host->stream_count(), 2u);
}

TEST_F(MicMonitorTest, AnotherOutputMovesWithoutStoppingTheInput) {
  ASSERT_TRUE(monitor.configure(true, "mic.a", "out.b"));
  FakeStream input = stream(0);
  FakeStream old_output = stream(1);
  ASSERT_EQ(monitor.configure(true, "mic.a", "out.c"), MicMonitorStatus::on());
  // Stream 2 is an output, so the move built no new input.
  EXPECT_EQ(stream(2).device().id, "out.c");
  EXPECT_TRUE(old_output.closed());
  EXPECT_FALSE(input.closed());

  // A move that fails leaves everything as it was: the headphones keep playing and the status
  // stays on, unlike a first start with the same error.
  EXPECT_EQ(monitor.configure(true, "mic.a", "out.gone").error(), "mic_monitor_output_unavailable");
  EXPECT_FALSE(stream(2).closed());
  EXPECT_EQ(monitor.status(), MicMonitorStatus::on());
}

TEST_F(MicMonitorTest, AnotherInputRestartsTheWorker) {
  ASSERT_TRUE(monitor.configure(true, "mic.a", "out.b"));
  FakeStream first = stream(0);
  ASSERT_EQ(monitor.configure(true, "mic.x", "out.b"), MicMonitorStatus::on());
  EXPECT_TRUE(first.closed());
  // The restart builds the input first again, so stream 2 is the new microphone; the old one is
  // already closed when `configure` returns.
  EXPECT_EQ(stream(2).device().id, "mic.x");
}

TEST_F(MicMonitorTest, DisablingStopsAndAnswersOff) {
  // Disabling a monitor that never ran is no error.
  EXPECT_EQ(monitor.configure(false, "", ""), MicMonitorStatus::off());
  ASSERT_TRUE(monitor.configure(true, "", ""));
  EXPECT_EQ(monitor.configure(false, "", ""), MicMonitorStatus::off());
  EXPECT_TRUE(stream(0).closed());
  EXPECT_TRUE(stream(1).closed());
}

TEST_F(MicMonitorTest, AnOutputThatCannotOpenAtStartFailsTheStart) {
  EXPECT_EQ(monitor.configure(true, "mic.a", "out.gone").error(), "mic_monitor_output_unavailable");
  EXPECT_EQ(monitor.status(), MicMonitorStatus::failed("mic_monitor_output_unavailable"));
  // The input had been built before the output turned out to be missing, so the failed start has
  // to close it.
  EXPECT_TRUE(stream(0).closed());

  // The same ids after a failure start a new worker.
  add_output("out.gone", "Late Speakers");
  // Equal ids keep the worker only while one is running; after a failure the same request is a new
  // attempt.
  EXPECT_EQ(monitor.configure(true, "mic.a", "out.gone"), MicMonitorStatus::on());
}

TEST_F(MicMonitorTest, InputStartErrorsFollowTheAccessRule) {
  struct Case {
    AudioError error;
    std::string text;
  };
  // "(os error 5)" in the host's text is what turns the second case into an access error; the kind
  // is `other` in both.
  for (const Case& c : {Case{{AudioErrorKind::other, "Device busy"}, "mic_monitor_input_start_failed: Device busy"},
                        Case{{AudioErrorKind::other, "denied (os error 5)"},
                             "audio_input_access_denied: denied (os error 5)"}}) {
    // The output starts first; the second start is the input's.
    int starts = 0;
    host->on_call([&](Call call) {
      if (call == Call::start && ++starts == 2) host->fail(Call::start, c.error);
    });
    EXPECT_EQ(monitor.configure(true, "mic.a", "out.b").error(), c.text);
    EXPECT_EQ(monitor.status(), MicMonitorStatus::failed(c.text));
    // The hook refers to `starts` and `c`, which end with this round of the loop, so it is removed
    // first.
    host->on_call({});
  }
}

TEST_F(MicMonitorTest, ALostOutputWaitsAndComesBack) {
  // "out.c" is named while the default is "out.b". When it goes, the monitor waits for it and does
  // not switch to the default.
  ASSERT_TRUE(monitor.configure(true, "mic.a", "out.c"));
  host->remove_device("out.c");
  ASSERT_TRUE(status_becomes(StatusKind::waiting, "mic_monitor_output_unavailable"));
  add_output("out.c", "Headphones");
  ASSERT_TRUE(status_becomes(StatusKind::on));
  EXPECT_EQ(stream(2).device().id, "out.c");
}

TEST_F(MicMonitorTest, TheDefaultOutputIsFollowed) {
  // No output id means the default, and not just the one at the start: a later change of the
  // default moves the output.
  ASSERT_TRUE(monitor.configure(true, "mic.a", ""));
  FakeStream old_output = stream(1);
  host->set_default(DeviceDirection::output, "out.c");
  EXPECT_EQ(stream(2).device().id, "out.c");
  // Waits, because the new stream can be seen before the old one is closed.
  EXPECT_TRUE(old_output.wait_closed(10s));
}

TEST_F(MicMonitorTest, ALostInputFailsTheMonitor) {
  ASSERT_TRUE(monitor.configure(true, "mic.a", "out.b"));
  host->remove_device("mic.a");
  // A lost input ends in failed, where a lost output only waits.
  EXPECT_TRUE(status_becomes(StatusKind::failed, "mic_monitor_input_unavailable"));
}

TEST_F(MicMonitorTest, AnInterruptedInputFailsWithItsText) {
  ASSERT_TRUE(monitor.configure(true, "mic.a", "out.b"));
  stream(0).fail({AudioErrorKind::other, "overrun"});
  EXPECT_TRUE(status_becomes(StatusKind::failed, "mic_monitor_input_interrupted: overrun"));
}

}  // namespace
}  // namespace tonwick
