/*
 * Runs the live pitch thread against a capture buffer that the tests fill by hand, and watches the
 * track it writes its points to. Both objects are shared with the thread and reached through
 * with(). Most tests append samples, start the thread, then poll until enough points exist. Sample
 * counts are chosen so that the expected sequence numbers and times can be worked out exactly.
 */
#include "voice_pitch/live_pitch_thread.h"

#include "test_support/audio_fixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

class LivePitchThreadTest : public ::testing::Test {
 protected:
  // Starts the thread on a freshly restarted track, as capture does.
  void start(std::uint32_t rate) {
    // The restart comes first because the thread is given the epoch that it returns.
    const std::uint64_t epoch = track->with([](PitchTrack& t) { return t.restart(); });
    thread = std::jthread(voice_pitch_live_thread_main, LivePitchJob{rate, capture, track, epoch});
  }

  void append(const std::vector<float>& samples) {
    capture->with([&](CaptureBuffer& b) { b.samples.insert(b.samples.end(), samples.begin(), samples.end()); });
  }

  LivePitch live() {
    return track->with([](PitchTrack& t) { return t.snapshot(PitchClock::now()); });
  }

  // The track once it holds `count` points; fails the test after 10 s.
  LivePitch wait_for_points(std::size_t count) {
    // Polling with a generous deadline keeps a slow machine from failing the test, while a quick
    // one returns early.
    const auto deadline = PitchClock::now() + 10s;
    while (PitchClock::now() < deadline) {
      if (LivePitch pitch = live(); pitch.points.size() >= count) return pitch;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "no point " << count << " within 10 s";
    return live();
  }

  std::shared_ptr<Guarded<CaptureBuffer>> capture = std::make_shared<Guarded<CaptureBuffer>>();
  std::shared_ptr<Guarded<PitchTrack>> track = std::make_shared<Guarded<PitchTrack>>();
  // Declared last, so it is destroyed first: the jthread asks for a stop and joins before the
  // fixture lets go of the buffer and the track.
  std::jthread thread;
};

TEST_F(LivePitchThreadTest, EstimatesTheNewestFiftyMillisecondsOfTheTake) {
  // Both appends come before the start, so the first pass finds the full 28800 samples: 28800 /
  // 48000 = 0.6 s.
  append(std::vector<float>(24000, 0.0f));  // 0.5 s of silence
  append(testing::sine(200, 48000, 4800));  // then 0.1 s at 200 Hz
  start(48000);
  LivePitch pitch = wait_for_points(1);
  EXPECT_EQ(pitch.sequence, 28800u);
  EXPECT_DOUBLE_EQ(pitch.points[0].seconds, 0.6);
  ASSERT_TRUE(pitch.points[0].hertz.has_value());
  EXPECT_NEAR(*pitch.points[0].hertz, 200.0, 1.0);

  // 2400 more samples are 50 ms at 48000 Hz and replace the tone in the window completely. The end
  // moves to 31200 / 48000 = 0.65 s.
  append(std::vector<float>(2400, 0.0f));  // the newest 50 ms are silent now
  pitch = wait_for_points(2);
  EXPECT_EQ(pitch.sequence, 31200u);
  EXPECT_DOUBLE_EQ(pitch.points[1].seconds, 0.65);
  EXPECT_FALSE(pitch.points[1].hertz.has_value());
  EXPECT_EQ(pitch.points.size(), 2u) << "a pass without new samples made a point";
}

TEST_F(LivePitchThreadTest, WaitsForAFullWindow) {
  // A window of 50 ms at 48000 Hz is 2400 samples, so this is one short.
  append(std::vector<float>(2399, 0.1f));
  start(48000);
  std::this_thread::sleep_for(4 * kLivePitchInterval);
  EXPECT_TRUE(live().points.empty());
  append({0.1f});
  EXPECT_EQ(wait_for_points(1).sequence, 2400u);
}

TEST_F(LivePitchThreadTest, RatesBelow8000GiveUnvoicedPoints) {
  append(testing::sine(200, 4000, 4000));
  start(4000);
  const LivePitch pitch = wait_for_points(1);
  EXPECT_DOUBLE_EQ(pitch.points[0].seconds, 1.0);
  EXPECT_FALSE(pitch.points[0].hertz.has_value());
}

TEST_F(LivePitchThreadTest, StopsWhenAskedAndLatePushesAreIgnored) {
  append(testing::sine(200, 8000, 800));
  start(8000);
  wait_for_points(1);
  // The thread is still running here, so the samples appended next give it a reason to push a
  // point to a track that no longer takes any.
  track->with([](PitchTrack& t) { t.deactivate(); });
  append(testing::sine(200, 8000, 800));
  std::this_thread::sleep_for(3 * kLivePitchInterval);
  thread.request_stop();
  thread.join();
  const LivePitch pitch = live();
  EXPECT_FALSE(pitch.active);
  EXPECT_TRUE(pitch.points.empty());
}

}  // namespace
}  // namespace tonwick
