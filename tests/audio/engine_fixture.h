#pragma once

// An audio engine over the scripted device layer, with helpers to drive its streams.

#include "audio/mic_play_backend.h"
#include "audio/wav_image.h"
#include "platform/audio/fake_host.h"
#include "test_support/eventually.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tonwick {

using namespace std::chrono_literals;

inline const AudioDevice kMic{"mic", "Mic", DeviceDirection::input};
inline const AudioDevice kSpeakers{"speakers", "Speakers", DeviceDirection::output};
inline const AudioDevice kHeadphones{"headphones", "Headphones", DeviceDirection::output};

// A way for a stream start to fail, and the text the engine must answer.
struct StartFailure {
  std::optional<FakeAudioHost::Call> call;  // none: there is no default device at all
  AudioError error;
  std::string text;
};

inline const AudioError kGone{AudioErrorKind::device_not_available, "gone"};
inline const AudioError kBroken{AudioErrorKind::other, "broken pipe"};
inline const AudioError kUnsupported{AudioErrorKind::config_not_supported, "no"};

class EngineTest : public ::testing::Test {
 protected:
  // Adds `device` and makes it the default of its direction.
  void use_device(const AudioDevice& device, const DeviceConfig& config) {
    host->add_device(device, config);
    host->set_default(device.direction, device.id);
  }

  // Runs `start` once per failure, arranged on the devices of `device`'s
  // direction, and checks its text; `check` looks at the engine afterwards.
  template <typename Start, typename Check>
  void expect_start_failures(std::span<const StartFailure> failures, const AudioDevice& device, Start&& start,
                             Check&& check) {
    for (const StartFailure& failure : failures) {
      SCOPED_TRACE(failure.text);
      if (failure.call) {
        host->fail(*failure.call, failure.error);
      } else {
        host->set_default(device.direction, "");
      }
      EXPECT_EQ(start(), failure.text);
      check();
      host->set_default(device.direction, device.id);
    }
  }

  // The stream that the next operation builds, waited for after `operation` returns.
  template <typename Operation>
  std::optional<FakeStream> stream_of(Operation&& operation) {
    const std::size_t index = host->stream_count();
    operation();
    return host->wait_for_stream(index, 2s);
  }

  // Starts a take and answers its input stream.
  FakeStream start_take() {
    auto stream = stream_of([&] {
      auto started = engine->start_recording();
      ASSERT_TRUE(started.has_value()) << started.error();
    });
    EXPECT_TRUE(stream.has_value());
    return *stream;
  }

  // The current clip, read back from its WAV image.
  PlaybackClip current_clip() {
    auto bytes = engine->clip_wav_bytes();
    EXPECT_TRUE(bytes.has_value()) << bytes.error();
    auto clip = load_clip_wav(bytes.value_or(""));
    EXPECT_TRUE(clip.has_value()) << clip.error();
    return clip.value_or(PlaybackClip{});
  }

  std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
  std::unique_ptr<MicPlayBackend> engine = std::make_unique<MicPlayBackend>(host, MicPlayOptions{.start_timeout = 5s});
};

}  // namespace tonwick
