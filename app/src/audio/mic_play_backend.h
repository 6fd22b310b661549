#pragma once

#include "audio/audio_backend.h"
#include "audio/capture_buffer.h"
#include "audio/playback_clip.h"
#include "audio/playback_output.h"
#include "platform/audio/audio_host.h"
#include "util/guarded.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

namespace tonwick {

struct MicPlayOptions {
  // How long a capture or playback start waits for its thread's report.
  std::chrono::nanoseconds start_timeout = std::chrono::seconds(5);
};

// The audio engine object "mic+play": records takes from the system's default
// input device and plays the current clip on the default output device, over
// the device layer `host` (shared by every engine of the program).
class MicPlayBackend final : public AudioBackend {
 public:
  explicit MicPlayBackend(std::shared_ptr<AudioHost> host, MicPlayOptions options = {});
  ~MicPlayBackend() override;
  MicPlayBackend(const MicPlayBackend&) = delete;
  MicPlayBackend& operator=(const MicPlayBackend&) = delete;

  LivePitch live_pitch() override;
  std::string name() const override;
  Status start_recording() override;
  std::expected<ClipSummary, std::string> stop_recording() override;
  std::optional<std::string> input_interruption() override;
  Status play_loop() override;
  Status play_once() override;
  void stop_playback() override;
  void pause_playback() override;
  Status resume_playback() override;
  std::optional<std::chrono::nanoseconds> playback_position() override;
  std::optional<bool> playback_finished() override;
  std::vector<float> level_history() override;
  float input_level() override;
  MeterSnapshot meter() override;
  std::expected<std::string, std::string> clip_wav_bytes() override;
  Status load_clip_wav(std::string_view bytes) override;

 private:
  Status start_playback(bool loop, bool from_start);
  void start_live_pitch();
  // Stops and joins every thread of the engine and ends the live pitch track.
  void stop_workers();

  std::shared_ptr<AudioHost> host_;
  MicPlayOptions options_;
  std::shared_ptr<Guarded<CaptureBuffer>> capture_ = std::make_shared<Guarded<CaptureBuffer>>();
  std::shared_ptr<std::atomic<std::uint32_t>> capture_rate_ = std::make_shared<std::atomic<std::uint32_t>>(48000);
  std::shared_ptr<PlaybackShared> playback_ = std::make_shared<PlaybackShared>();
  std::shared_ptr<Guarded<PitchTrack>> pitch_ = std::make_shared<Guarded<PitchTrack>>();
  std::shared_ptr<const PlaybackClip> clip_;
  std::optional<std::chrono::steady_clock::time_point> recording_started_;
  bool looping_ = false;
  bool playing_ = false;
  // Last, so that they are joined before anything they share goes away.
  std::jthread worker_;  // the capture thread or the playback thread
  std::jthread pitch_worker_;
};

}  // namespace tonwick
