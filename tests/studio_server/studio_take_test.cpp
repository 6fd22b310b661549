// Takes recorded through the studio with the real engine on the private sound
// server of scripts/pulse-daemon: the default source hears a tone played into
// the default sink.

#include "audio/mic_play_backend.h"
#include "platform/opener/fake_opener.h"
#include "studio/snapshots.h"
#include "studio/studio.h"
#include "test_support/eventually.h"
#include "test_support/sound_server.h"
#include "test_support/temp_folder.h"
#include "util/atomic_file.h"
#include "util/json_reader.h"

#include <gtest/gtest.h>

#include <functional>

namespace tonwick {
namespace {

using namespace testing_support;

// Opens a studio on a temporary folder with real audio, while a 220 Hz tone plays through the test
// so that the microphone has something to record.
class StudioTakeTest : public SoundServerTest {
 protected:
  void SetUp() override {
    SoundServerTest::SetUp();
    // A skip or fatal failure in the base SetUp only returns to this point, so it must be checked
    // before the host is used.
    if (IsSkipped() || HasFatalFailure()) return;
    // Shared ownership lets the backend factory keep the host for as long as it needs it, while
    // the fixture holds it too.
    std::shared_ptr<AudioHost> server = std::move(host);
    auto opened = open_studio(
        folder_.path(), [server] { return std::make_unique<MicPlayBackend>(server); }, {opener_});
    ASSERT_TRUE(opened) << opened.error();
    studio_.emplace(std::move(*opened));
    auto tone = play_tone(*server, kSpeakers, 220.0, 0.5);
    ASSERT_TRUE(tone) << tone.error().message;
    tone_ = std::move(*tone);
    server_ = server;
  }

  void TearDown() override {
    studio_.reset();  // engines first: they join their threads
    tone_.reset();
  }

  Studio& studio() { return *studio_; }

  // A refused action fails the test but does not end it: the caller gets an empty object instead
  // of an error.
  Json act(std::string_view action) {
    auto reply = apply_record_action(studio(), action);
    EXPECT_TRUE(reply) << action << ": " << reply.error();
    return reply.value_or(Json::object());
  }

  // Polls the live snapshot, as the web UI does, until `done` holds for it; the last snapshot either way.
  Json live_until(const std::function<bool(const Json&)>& done) {
    Json live;
    // The outcome of the wait is dropped, so a timeout is not reported here. Callers that depend
    // on the condition must check the returned snapshot.
    eventually(
        [&] {
          live = studio_live_snapshot(studio())["snapshot"];
          return done(live);
        },
        kPatience);
    return live;
  }

  // Reads the file on disk rather than the store in memory, so it shows what was really saved.
  // Missing or malformed text becomes an empty object.
  Json saved_library() {
    const auto text = read_file(folder_.path() / "library.json");
    EXPECT_TRUE(text) << "library.json";
    return parse_json(text.value_or("{}")).value_or(Json::object());
  }

  TempFolder folder_;
  FakeOpener opener_;
  // Keeps the host alive past the studio and the tone, which TearDown releases first.
  std::shared_ptr<AudioHost> server_;
  std::unique_ptr<AudioStream> tone_;
  std::optional<Studio> studio_;
};

TEST_F(StudioTakeTest, HoldReleaseSavesOneTakeInTheSessionAndLoopsIt) {
  // The session starts with no events, so the single event found later must come from saving the
  // take.
  studio().store.db.sessions.push_back(Json{{"id", "S"},
                                            {"status", "active"},
                                            {"shared", false},
                                            {"recording_category", nullptr},
                                            {"recording_tags", Json::array()},
                                            {"events", Json::array()},
                                            {"sequence", 0}});
  studio().store.active_session = "S";

  EXPECT_EQ(act("press")["snapshot"]["phase"], "recording");
  // A second of audio captured (20 levels of 50 ms), however late the sound server began delivering it.
  const Json recording =
      live_until([](const Json& live) { return live["waveform_sequence"].get<std::uint64_t>() >= 20; });
  EXPECT_EQ(recording["phase"], "recording");
  // The meter hears the tone.
  EXPECT_FALSE(recording["waveform"].empty());
  EXPECT_GT(recording["input_level"].get<double>(), 0.1);
  const Json released = act("release")["snapshot"];
  EXPECT_EQ(released["phase"], "loop_playback");
  ASSERT_TRUE(released["clip"].is_object());
  const std::string take_id = released["clip"]["id"];
  // 20 levels of 50 ms make 1000 ms, and the lower bound leaves 100 ms of slack. The upper bound
  // is wider, because recording goes on between the poll that sees the 20th level and the release.
  EXPECT_GE(released["clip"]["duration_ms"].get<std::uint64_t>(), 900u);
  EXPECT_LE(released["clip"]["duration_ms"].get<std::uint64_t>(), 3000u);
  EXPECT_GE(released["clip"]["waveform"].size(), 8u);

  // The audio file, the recording entry and the session event must all carry the id that the
  // release returned.
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "audio" / (take_id + ".wav")));
  const Json library = saved_library();
  ASSERT_EQ(library["recordings"].size(), 1u);
  EXPECT_EQ(library["recordings"][0]["id"], take_id);
  EXPECT_EQ(library["recordings"][0]["session_id"], "S");
  ASSERT_EQ(library["sessions"][0]["events"].size(), 1u);
  EXPECT_EQ(library["sessions"][0]["events"][0]["type"], "recording.saved");
  EXPECT_EQ(library["sessions"][0]["events"][0]["take_id"], take_id);

  const Json live = studio_live_snapshot(studio())["snapshot"];
  EXPECT_EQ(live["phase"], "loop_playback");
  EXPECT_EQ(live["clip"]["id"], take_id);
  EXPECT_EQ(live["waveform"].size(), 48u);
  // The loop goes round: its count grows past one.
  EXPECT_GE(live_until([](const Json& s) { return s["loop_count"].get<std::uint64_t>() >= 2; })["loop_count"], 2u);
}

TEST_F(StudioTakeTest, ContinuousTakePlaysOnceAndEndsByItself) {
  // Selects the mode only; the first toggle starts the recording and the second stops it.
  act("continuous");
  EXPECT_EQ(act("toggle")["snapshot"]["phase"], "recording");
  // Gives the take about half a second of audio, so that there is something to play back.
  live_until([](const Json& live) { return live["elapsed_ms"].get<std::uint64_t>() >= 500; });
  const Json stopped = act("toggle")["snapshot"];
  EXPECT_EQ(stopped["phase"], "playback_once");
  // No action is sent here: the phase must return to idle when the playback reaches its end.
  const Json ended = live_until([](const Json& live) { return live["phase"] == "idle"; });
  EXPECT_EQ(ended["phase"], "idle");
  EXPECT_EQ(saved_library()["recordings"].size(), 1u);
  // The clip stays in the snapshot after its playback has ended.
  EXPECT_TRUE(ended["clip"].is_object());
}

}  // namespace
}  // namespace tonwick
