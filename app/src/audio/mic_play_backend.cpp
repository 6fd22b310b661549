/*
 * Ties one capture or playback thread and one live pitch thread to the state they share: the
 * capture buffer, the playback position, the pitch track and the current clip. Starting a take or
 * a playback stops what still runs, then waits for the new thread's report before the engine
 * counts as recording or playing. Stopping a take joins its threads and turns the collected
 * samples into a new read-only clip for playback. Plain members such as `clip_` and `playing_`
 * have no lock of their own and rely on the engine being used by one thread at a time.
 */
#include "audio/mic_play_backend.h"

#include "audio/capture.h"
#include "audio/playback.h"
#include "audio/wav_image.h"
#include "util/uuid.h"
#include "voice_pitch/live_pitch_thread.h"

#include <algorithm>
#include <iostream>
#include <system_error>
#include <utility>

namespace tonwick {
namespace {

constexpr std::uint32_t kMinClipRate = 8000;
constexpr std::size_t kMinWaveformPoints = 8;
constexpr std::size_t kPlaceholderPoints = 32;
constexpr float kPlaceholderLevel = 0.12f;

// What a finished take shows as its waveform: the waveform once it has a few
// points, else the level history, else a flat placeholder.
std::vector<float> summary_waveform(std::vector<float> waveform, const std::deque<float>& levels) {
  if (waveform.size() >= kMinWaveformPoints) return waveform;
  if (!levels.empty()) return {levels.begin(), levels.end()};
  return std::vector<float>(kPlaceholderPoints, kPlaceholderLevel);
}

}  // namespace

MicPlayBackend::MicPlayBackend(std::shared_ptr<AudioHost> host, MicPlayOptions options)
    : host_(std::move(host)), options_(options) {}

MicPlayBackend::~MicPlayBackend() { stop_workers(); }

LivePitch MicPlayBackend::live_pitch() {
  return pitch_->with([](const PitchTrack& track) { return track.snapshot(PitchClock::now()); });
}

std::string MicPlayBackend::name() const { return "mic+play"; }

AudioBackend::Status MicPlayBackend::start_recording() {
  if (recording_started_) return std::unexpected("이미 녹음 중입니다");
  if (playing_ || worker_.joinable()) {
    stop_workers();
    playing_ = false;
    stop_workers();
  }
  auto [report, started] = OneShot<StartReport>::make();
  auto result =
      start_worker(worker_, capture_thread_main, CaptureJob{host_, capture_, capture_rate_, std::move(report)},
                   std::move(started), options_.start_timeout, "audio_input_start_failed");
  if (!result) {
    // Joins the thread of the failed start, so `worker_` is empty again and a later start begins
    // afresh.
    stop_workers();
    return result;
  }
  // Set only after a successful start, so stop_recording refuses a take that never began.
  recording_started_ = std::chrono::steady_clock::now();
  start_live_pitch();
  return {};
}

void MicPlayBackend::start_live_pitch() {
  // Valid only once the capture thread has reported, as it stores the device's rate before that.
  const std::uint32_t rate = capture_rate_->load();
  const std::uint64_t epoch = pitch_->with([](PitchTrack& track) { return track.restart(); });
  try {
    pitch_worker_ = std::jthread(voice_pitch_live_thread_main, LivePitchJob{rate, capture_, pitch_, epoch});
  } catch (const std::system_error& error) {
    // The take goes on without live pitch.
    std::cerr << ("[audio] live pitch unavailable: " + std::string(error.what()) + "\n");
  }
}

std::expected<ClipSummary, std::string> MicPlayBackend::stop_recording() {
  // Clears the mark before anything can fail, so the take is over even when an error is returned
  // below.
  if (!std::exchange(recording_started_, std::nullopt)) return std::unexpected("녹음 중이 아닙니다");
  // The join must come before the buffer is read: the capture thread does its last drain just
  // before it returns.
  stop_workers();
  return capture_->with([&](CaptureBuffer& buffer) -> std::expected<ClipSummary, std::string> {
    // Moved out first, so the buffer does not keep a long take in memory even when the take is
    // rejected.
    std::vector<float> samples = std::exchange(buffer.samples, {});
    // One lost frame is enough to reject the take, and `clip_` then still holds the previous clip.
    if (const std::uint64_t lost = std::exchange(buffer.lost_frames, 0); lost > 0) {
      return std::unexpected("audio_input_overrun: " + std::to_string(lost) + " frames lost");
    }
    if (samples.empty()) {
      // A stream failure decides the result only when no sample arrived; a take cut short after
      // some input still becomes a clip.
      return std::unexpected(std::exchange(buffer.error, std::nullopt).value_or("audio_capture_empty"));
    }
    std::vector<float> waveform = summary_waveform(std::exchange(buffer.waveform, {}), buffer.levels);
    const std::uint32_t rate = std::max(capture_rate_->load(), kMinClipRate);
    // 72000 samples at 48000 Hz give 1500 ms; a take of under a millisecond is raised from 0 to 1.
    const std::uint64_t duration_ms = std::max<std::uint64_t>(samples.size() * 1000 / rate, 1);
    clip_ = std::make_shared<const PlaybackClip>(PlaybackClip{std::move(samples), rate});
    return ClipSummary{new_id(), std::move(waveform), duration_ms};
  });
}

std::optional<std::string> MicPlayBackend::input_interruption() {
  // The buffer keeps its interruption text until the next restart, so without this check an old
  // failure would show after the take.
  if (!recording_started_) return std::nullopt;
  return capture_->with([](const CaptureBuffer& buffer) { return buffer.interruption; });
}

AudioBackend::Status MicPlayBackend::play_loop() { return start_playback(true, true); }

AudioBackend::Status MicPlayBackend::play_once() { return start_playback(false, true); }

AudioBackend::Status MicPlayBackend::resume_playback() { return start_playback(looping_, false); }

AudioBackend::Status MicPlayBackend::start_playback(bool loop, bool from_start) {
  // Running threads are stopped before the clip is checked, so even a call that fails for want of
  // a clip ends the current playback.
  stop_workers();
  playing_ = false;
  if (!clip_ || clip_->samples.empty()) return std::unexpected("audio_playback_empty");
  // A resume skips this block and so starts from the position the last playback left behind.
  if (from_start) {
    playback_->position.store(0.0);
    playback_->end_at.with([](std::optional<PlaybackShared::Clock::time_point>& end) { end.reset(); });
  }
  // Kept for resume_playback, and set even if the start below fails.
  looping_ = loop;
  auto [report, started] = OneShot<StartReport>::make();
  auto result =
      start_worker(worker_, playback_thread_main, PlaybackJob{host_, clip_, playback_, loop, std::move(report)},
                   std::move(started), options_.start_timeout, "audio_output_start_failed");
  if (!result) {
    stop_workers();
    return result;
  }
  playing_ = true;
  return {};
}

void MicPlayBackend::stop_playback() {
  if (playing_ || worker_.joinable()) stop_workers();
  playing_ = false;
}

void MicPlayBackend::pause_playback() {
  stop_workers();
  playing_ = false;
}

std::optional<std::chrono::nanoseconds> MicPlayBackend::playback_position() {
  if (!clip_) return std::nullopt;
  // The position counts samples of the clip: 24000 at 48000 Hz is 0.5 s.
  const double seconds = playback_->position.load() / static_cast<double>(clip_->rate);
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(seconds));
}

std::optional<bool> MicPlayBackend::playback_finished() { return playback_->finished_at(PlaybackShared::Clock::now()); }

std::vector<float> MicPlayBackend::level_history() {
  return capture_->with(
      [](const CaptureBuffer& buffer) { return std::vector<float>(buffer.levels.begin(), buffer.levels.end()); });
}

float MicPlayBackend::input_level() {
  return capture_->with([](const CaptureBuffer& buffer) { return buffer.input_level; });
}

MeterSnapshot MicPlayBackend::meter() {
  return capture_->with([](const CaptureBuffer& buffer) {
    return MeterSnapshot{
        {buffer.levels.begin(), buffer.levels.end()}, buffer.level_sequence, buffer.level_ms, buffer.input_level};
  });
}

std::expected<std::string, std::string> MicPlayBackend::clip_wav_bytes() {
  // The namespace is spelled out because the member of the same name would hide the free function.
  // Without a clip the argument is null.
  return tonwick::clip_wav_bytes(clip_.get());
}

AudioBackend::Status MicPlayBackend::load_clip_wav(std::string_view bytes) {
  auto clip = tonwick::load_clip_wav(bytes);
  if (!clip) return std::unexpected(std::move(clip.error()));
  // A new object replaces the pointer instead of changing the old clip, which stays intact for
  // whoever still holds it. A failed load returns earlier and leaves `clip_` as it was.
  clip_ = std::make_shared<const PlaybackClip>(std::move(*clip));
  return {};
}

void MicPlayBackend::stop_workers() {
  // Ends the live track before the joins. With no thread running, the two assignments below do
  // nothing, so repeated calls are fine.
  pitch_->with([](PitchTrack& track) { track.deactivate(); });
  pitch_worker_ = std::jthread();  // asks the thread to stop and joins it
  worker_ = std::jthread();
}

}  // namespace tonwick
