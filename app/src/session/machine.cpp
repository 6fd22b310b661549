/*
 * Carries a take from capture to playback: button calls check mode and phase, command the audio
 * backend, and answer with a snapshot or a refusal text. The clip is kept when capture ends, and
 * playback starts in the same call unless the take is finished unheard. Playback time comes from
 * the backend where it reports a position, else from the clock reading kept at the phase change.
 * snapshot() is more than a read: until it ends a finished single playback, the other calls still
 * see that playback as running.
 */
#include "session/machine.h"

#include <algorithm>
#include <cmath>

namespace tonwick {
namespace {

constexpr const char* kHoldOnly = "Hold 모드는 Hold & Loop에서만 사용합니다";
constexpr const char* kWaitForPlayback = "재생이 끝날 때까지 기다리거나 중지하세요";
constexpr const char* kToggleOnly = "Continuous 토글은 Continuous 모드에서만 사용합니다";
constexpr const char* kStopBeforeRecording = "재생 중에는 중지 후 다시 녹음하세요";
constexpr const char* kNoStopWhileRecording = "녹음 중에는 재생 중지를 쓸 수 없습니다";
constexpr const char* kModeOnlyWhenIdle = "Idle에서만 모드를 바꿀 수 있습니다";

constexpr int kDisplayPoints = 48;

std::string hint(Phase phase, RecordMode mode) {
  const bool hold = mode == RecordMode::hold_loop;
  switch (phase) {
    case Phase::idle: return hold ? "눌러서 말하기" : "녹음 시작";
    case Phase::recording: return hold ? "손을 떼면 바로 듣기" : "정지하면 바로 재생";
    case Phase::loop_playback: return "반복 재생 중 \u00B7 중지 또는 다시";
    case Phase::playback_once: return "재생 중";
  }
  return "";
}

std::uint64_t whole_ms(std::chrono::nanoseconds duration) {
  // A negative length would wrap to a huge number in the unsigned result, so it counts as 0;
  // otherwise the fraction is cut off, 1,999,999 ns giving 1.
  if (duration.count() < 0) return 0;
  return static_cast<std::uint64_t>(duration.count() / 1'000'000);
}

bool is_playing(Phase phase) { return phase == Phase::loop_playback || phase == Phase::playback_once; }

std::vector<float> placeholder_waveform(float progress) {
  std::vector<float> points(kDisplayPoints);
  for (int i = 0; i < kDisplayPoints; ++i) {
    const float value = 0.18f + 0.22f * std::fabs(std::sin(6.2831855f * progress + 0.35f * static_cast<float>(i)));
    points[i] = std::clamp(value, 0.08f, 1.0f);
  }
  return points;
}

}  // namespace

// Picks 48 of the clip's levels at even steps, raises those near the play position and dims the
// others. With 480 levels and progress 0.5, the cursor is 240 and the window 48, so points 20 to
// 28 (levels 200 to 280) are raised.
std::vector<float> display_waveform(const std::optional<ClipSummary>& clip, float progress) {
  if (!clip || clip->waveform.empty()) return placeholder_waveform(progress);
  const std::vector<float>& w = clip->waveform;
  const std::int64_t n = static_cast<std::int64_t>(w.size());
  const float scaled = std::round(progress * static_cast<float>(n - 1));  // half away from zero
  const std::int64_t cursor = std::min<std::int64_t>(n - 1, scaled < 0 ? 0 : static_cast<std::int64_t>(scaled));
  const std::int64_t window = std::max<std::int64_t>(2, n / 10);
  std::vector<float> points(kDisplayPoints);
  for (std::int64_t i = 0; i < kDisplayPoints; ++i) {
    // With fewer than 48 levels the division repeats some: for 24 levels, points 0 and 1 both read
    // level 0.
    const std::int64_t k = std::min(n - 1, i * n / kDisplayPoints);
    const float value = std::max(w[static_cast<std::size_t>(k)], 0.08f);
    const float weight = std::abs(k - cursor) <= window ? 1.35f : 0.75f;
    points[static_cast<std::size_t>(i)] = std::clamp(value * weight, 0.08f, 1.0f);
  }
  return points;
}

SessionMachine::SessionMachine(std::unique_ptr<AudioBackend> backend, const MonotonicClock& clock)
    : backend_(std::move(backend)), clock_(clock), phase_started_(clock.now()) {}

// Pressing again while recording changes nothing; pressing during a loop cuts the loop off and
// records the next take, whereas a single playback has to end first.
SessionMachine::Result SessionMachine::press() {
  if (mode_ == RecordMode::continuous) return std::unexpected(kHoldOnly);
  if (phase_ == Phase::recording) return snapshot();
  if (phase_ == Phase::playback_once) return std::unexpected(kWaitForPlayback);
  paused_position_.reset();
  if (phase_ == Phase::loop_playback) backend_->stop_playback();
  if (auto started = start_capture(); !started) return std::unexpected(started.error());
  return snapshot();
}

SessionMachine::Result SessionMachine::release() {
  if (mode_ == RecordMode::continuous) return std::unexpected(kHoldOnly);
  // A release whose press started no recording ends up here and is not an error.
  if (phase_ != Phase::recording) return snapshot();
  return finish_capture(true);
}

// Starts a take on one call and ends it on the next, playing it once; unlike press(), it does not
// interrupt a playback.
SessionMachine::Result SessionMachine::toggle() {
  if (mode_ == RecordMode::hold_loop) return std::unexpected(kToggleOnly);
  if (is_playing(phase_)) return std::unexpected(kStopBeforeRecording);
  if (phase_ == Phase::recording) return finish_capture(false);
  paused_position_.reset();
  if (auto started = start_capture(); !started) return std::unexpected(started.error());
  return snapshot();
}

SessionMachine::Result SessionMachine::stop_playback() {
  paused_position_.reset();
  if (phase_ == Phase::recording) return std::unexpected(kNoStopWhileRecording);
  if (is_playing(phase_)) {
    backend_->stop_playback();
    enter(Phase::idle);
  }
  return snapshot();
}

SessionMachine::Result SessionMachine::finish_unheard() {
  if (phase_ != Phase::recording) return snapshot();
  if (auto ended = end_capture(); !ended) return std::unexpected(ended.error());
  enter(Phase::idle);
  return snapshot();
}

// Cancelling a recording leaves no clip, since start_capture() already dropped the previous one;
// cancelling a playback keeps its clip.
LiveSnapshot SessionMachine::cancel() {
  paused_position_.reset();
  if (phase_ == Phase::recording) {
    (void)backend_->stop_recording();  // the take is discarded either way
    enter(Phase::idle);
  } else if (is_playing(phase_)) {
    backend_->stop_playback();
    enter(Phase::idle);
  }
  return snapshot();
}

SessionMachine::Result SessionMachine::set_mode(RecordMode mode) {
  if (phase_ != Phase::idle) return std::unexpected(kModeOnlyWhenIdle);
  mode_ = mode;
  return snapshot();
}

SessionMachine::Result SessionMachine::play_clip(ClipSummary clip, std::string_view wav_bytes, bool loop) {
  if (phase_ == Phase::recording) return std::unexpected("recording_in_progress");
  backend_->stop_playback();
  paused_position_.reset();
  if (auto loaded = backend_->load_clip_wav(wav_bytes); !loaded) return std::unexpected(loaded.error());
  if (auto played = loop ? backend_->play_loop() : backend_->play_once(); !played) {
    return std::unexpected(played.error());
  }
  // Taken over only after the backend has loaded and started it, so snapshots do not show a clip
  // that failed to play.
  clip_ = std::move(clip);
  enter(loop ? Phase::loop_playback : Phase::playback_once);
  return snapshot();
}

SessionMachine::Status SessionMachine::pause_playback() {
  if (!is_playing(phase_)) return std::unexpected("no_active_playback");
  if (paused_position_) return {};
  backend_->pause_playback();
  // Elapsed time is frozen at this value until resume or stop; without a backend position, the
  // time since the phase began serves instead.
  paused_position_ = backend_->playback_position().value_or(clock_.now() - phase_started_);
  return {};
}

SessionMachine::Status SessionMachine::resume_playback() {
  if (!paused_position_) return {};
  if (auto resumed = backend_->resume_playback(); !resumed) return resumed;
  // Moves the start back by the part already played: paused at 3 s and resumed at clock 10 s, the
  // start becomes 7 s, so clock 11 s reads as 4 s.
  phase_started_ = clock_.now() - *paused_position_;
  paused_position_.reset();
  return {};
}

LiveSnapshot SessionMachine::snapshot() {
  // A paused playback must not time out, and single_playback_finished() reads clip_ without
  // checking it, so both are tested first.
  if (!paused_position_ && phase_ == Phase::playback_once && clip_ && single_playback_finished()) {
    backend_->stop_playback();
    enter(Phase::idle);
  }
  ++snapshot_sequence_;

  LiveSnapshot s;
  s.mode = mode_;
  s.phase = phase_;
  s.clip = clip_;
  s.audio_backend = backend_->name();
  s.hint = hint(phase_, mode_);
  s.paused = paused_position_.has_value();
  s.snapshot_sequence = snapshot_sequence_;
  s.waveform_epoch = waveform_epoch_;

  const std::uint64_t elapsed = elapsed_ms();
  // The length is a divisor below, hence at least 1 ms, and 1000 when there is no clip.
  const std::uint64_t clip_ms = clip_ ? std::max<std::uint64_t>(clip_->duration_ms, 1) : 1000;
  switch (phase_) {
    case Phase::idle:
      break;
    case Phase::recording: {
      MeterSnapshot meter = backend_->meter();
      s.elapsed_ms = elapsed;
      s.waveform = std::move(meter.levels);
      s.input_level = meter.input_level;
      s.waveform_sequence = meter.sequence;
      s.waveform_sample_ms = meter.level_ms;
      break;
    }
    case Phase::loop_playback:
      s.elapsed_ms = elapsed;
      // Counts from 1: at 2500 ms into a 1000 ms clip this is 3, and the waveform progress is 0.5.
      s.loop_count = static_cast<std::uint32_t>(elapsed / clip_ms + 1);
      s.waveform = display_waveform(
          clip_, static_cast<float>(static_cast<double>(elapsed % clip_ms) / static_cast<double>(clip_ms)));
      break;
    case Phase::playback_once:
      s.elapsed_ms = elapsed;
      s.loop_count = 1;
      s.waveform = display_waveform(
          clip_, static_cast<float>(static_cast<double>(std::min(elapsed, clip_ms)) / static_cast<double>(clip_ms)));
      break;
  }
  return s;
}

// The phase, clip and epoch change only once the backend records; the new epoch tells this take's
// levels from the last one's.
SessionMachine::Status SessionMachine::start_capture() {
  if (auto started = backend_->start_recording(); !started) return started;
  phase_ = Phase::recording;
  ++waveform_epoch_;
  phase_started_ = clock_.now();
  clip_.reset();
  return {};
}

SessionMachine::Status SessionMachine::end_capture() {
  // Set before the backend is asked, so a failed stop leaves the machine idle without a clip
  // rather than stuck in recording.
  phase_ = Phase::idle;
  auto stopped = backend_->stop_recording();
  if (!stopped) return std::unexpected(stopped.error());
  clip_ = std::move(*stopped);
  return {};
}

SessionMachine::Result SessionMachine::finish_capture(bool loop) {
  if (auto ended = end_capture(); !ended) return std::unexpected(ended.error());
  // If playback cannot start, the clip stays and the phase is the idle that end_capture() set.
  if (auto played = loop ? backend_->play_loop() : backend_->play_once(); !played) {
    return std::unexpected(played.error());
  }
  enter(loop ? Phase::loop_playback : Phase::playback_once);
  return snapshot();
}

void SessionMachine::enter(Phase phase) {
  phase_ = phase;
  phase_started_ = clock_.now();
}

// The backend's word decides when it has one; the clock against the clip's length is the fallback.
bool SessionMachine::single_playback_finished() {
  if (const auto finished = backend_->playback_finished()) return *finished;
  return whole_ms(clock_.now() - phase_started_) >= std::max<std::uint64_t>(clip_->duration_ms, 1);
}

std::uint64_t SessionMachine::elapsed_ms() const {
  const Duration since_start = clock_.now() - phase_started_;
  if (phase_ == Phase::idle || phase_ == Phase::recording) return whole_ms(since_start);
  if (paused_position_) return whole_ms(*paused_position_);
  return whole_ms(backend_->playback_position().value_or(since_start));
}

}  // namespace tonwick
