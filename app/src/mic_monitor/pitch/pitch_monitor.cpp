/*
 * Runs the thread that turns a microphone's samples into a pitch track, together with the owner's
 * calls that start, read and stop it. The thread opens the input itself, restarts the track and
 * reports through a one-shot for which configure waits; after that its passes drain the ring into
 * a window and push the estimates. Owner and thread meet in Shared: running is cleared by a stream
 * error or a stop, ended is the thread's last mark, and stored_error keeps a failure until live
 * takes it or stop drops it.
 */
#include "mic_monitor/pitch/pitch_monitor.h"

#include "audio/device_error.h"
#include "mic_monitor/devices/audio_endpoints.h"
#include "mic_monitor/monitor_worker_codes.h"
#include "mic_monitor/pitch/pitch_window.h"
#include "mic_monitor/samples/monitor_input.h"
#include "util/one_shot.h"
#include "util/stop_wait.h"
#include "util/thread_name.h"

#include <chrono>
#include <system_error>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

constexpr auto kPassInterval = 80ms;
// A pass that comes later than this after the previous one finds stale audio: the ring holds 80 ms
// and drops what arrives once it is full.
constexpr auto kLatePass = 160ms;
constexpr std::uint32_t kMinRate = 8000;
constexpr std::uint32_t kMaxRate = 192000;

using PitchStart = std::expected<void, std::string>;
std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// Moved into the thread, which therefore touches no member of PitchMonitor. The host and the
// shared state are co-owned; the clock is only borrowed and must outlive the thread.
struct PitchJob {
  std::shared_ptr<AudioHost> host;
  const MonotonicClock* clock;
  std::string input_id;
  std::shared_ptr<PitchMonitor::Shared> shared;
  OneShot<PitchStart>::Sender started;
};

// Both the ending thread and stop_thread come here, so the track is first asked whether it is
// still active.
void deactivate(PitchMonitor::Shared& shared, const MonotonicClock& clock) {
  shared.track.with([&](PitchTrack& track) {
    if (track.snapshot(clock.now()).active) track.deactivate();
  });
}

std::expected<MonitorInput, std::string> open_input(PitchJob& job) {
  AudioHost& host = *job.host;
  auto input = open_monitor_input(host, job.input_id, job.shared->running,
                                  [](std::uint32_t rate) -> std::expected<std::size_t, std::string> {
                                    if (rate < kMinRate || rate > kMaxRate) return failure("mic_monitor_unsupported_format");
                                    // Room for one pass interval: 48000 Hz gives 3840 samples,
                                    // 8000 Hz gives 640.
                                    return std::size_t{rate} * 80 / 1000;
                                  });
  if (!input) return input;
  if (!endpoint_is_active(host, input->endpoint_id)) return failure(unavailable_code(DeviceDirection::input));
  // Set before the start: the input callback drops samples while the flag is clear, and setting it
  // afterwards could overwrite a failure reported during the start.
  job.shared->running->store(true);
  if (auto started = input->stream->start(); !started) {
    return std::unexpected(device_error_text("mic_monitor_input_start_failed", started.error()));
  }
  // The error callback clears the flag before it posts its text, so the flag can be down with no
  // error to take yet; the general code answers then.
  if (!job.shared->running->load()) {
    if (auto error = input->errors->take()) return std::unexpected(std::move(*error));
    return failure(kMonitorStreamFailed);
  }
  return input;
}

std::expected<void, std::string> pitch_monitor_loop(std::stop_token stop, PitchJob& job) {
  auto input = open_input(job);
  if (!input) return std::unexpected(input.error());
  const std::uint64_t epoch = job.shared->track.with([](PitchTrack& track) { return track.restart(); });
  const auto start = job.clock->now();
  PitchWindow window(input->rate);
  // Sent only once the input runs and the track is restarted, because configure reads the track
  // right after this report.
  job.started.send({});

  auto previous = start;
  while (!wait_unless_stopped(stop, kPassInterval)) {
    // The posted error is asked for before the flag, as it says more than the general code.
    if (auto error = input->errors->take()) return std::unexpected(std::move(*error));
    if (!job.shared->running->load()) return failure(kMonitorStreamFailed);
    if (!endpoint_is_active(*job.host, input->endpoint_id)) return failure(unavailable_code(DeviceDirection::input));
    const auto now = job.clock->now();
    // Samples from both sides of a gap must not share a window, so a late pass drops them all and
    // makes no point. A pass 200 ms after the last one is late, one after 100 ms is not.
    if (now - previous > kLatePass) {
      input->ring->clear();
      window.clear();
    } else if (auto made = window.feed(*input->ring, std::chrono::duration<double>(now - start).count())) {
      job.shared->track.with([&](PitchTrack& track) { track.push_point(epoch, made->first, made->second, now); });
    }
    previous = now;
  }
  return {};
}

void pitch_monitor_thread_main(std::stop_token stop, PitchJob job) {
  name_this_thread("pitch-monitor");
  auto result = pitch_monitor_loop(stop, job);
  if (!result) {
    // Kept for live(). If the start itself failed, configure gets the copy sent below and its
    // stop() drops this one.
    job.shared->stored_error.with([&](std::optional<std::string>& stored) { stored = result.error(); });
    job.started.send(std::unexpected(std::move(result.error())));
  }
  job.shared->running->store(false);
  deactivate(*job.shared, *job.clock);
  // Last, so that an owner who sees it finds the error stored and the track inactive.
  job.shared->ended.store(true);
}

}  // namespace

PitchMonitor::PitchMonitor(std::shared_ptr<AudioHost> host, const MonotonicClock& clock)
    : host_(std::move(host)), clock_(clock), shared_(std::make_shared<Shared>()) {}

PitchMonitor::~PitchMonitor() { stop(); }

LivePitch PitchMonitor::snapshot() {
  if (thread_ && (shared_->ended.load() || !shared_->running->load())) {
    // A stream that failed leaves the thread to end at its next pass with the
    // stream's error; asking it to stop first would lose that error.
    thread_->join();
    // Not stop(), which would also forget the stored error that live() has yet to answer.
    stop_thread();
  }
  return shared_->track.with([&](PitchTrack& track) { return track.snapshot(clock_.now()); });
}

void PitchMonitor::stop_thread() {
  shared_->running->store(false);
  thread_.reset();  // asks the thread to stop, then joins it
  input_id_.reset();
  deactivate(*shared_, clock_);
}

void PitchMonitor::stop() {
  stop_thread();
  // After the join, since a thread that is just ending may still store an error.
  shared_->stored_error.with([](std::optional<std::string>& stored) { stored.reset(); });
}

std::expected<LivePitch, std::string> PitchMonitor::live() {
  // The snapshot comes first because it joins a failed thread, and only then is the error sure to
  // be stored.
  LivePitch pitch = snapshot();
  auto stored = shared_->stored_error.with([](std::optional<std::string>& error) { return std::exchange(error, {}); });
  if (stored) return std::unexpected(std::move(*stored));
  return pitch;
}

std::expected<LivePitch, std::string> PitchMonitor::configure(bool enabled, std::string_view input_id) {
  if (!enabled) {
    stop();
    return snapshot();
  }
  // Ids are compared as given, so a run on "" is kept even if the system default has changed since
  // it started.
  if (LivePitch current = snapshot(); current.active && input_id_ == input_id) return current;
  stop();
  auto [started, start_report] = OneShot<PitchStart>::make();
  // Shared is used again by each run; a mark left by the previous thread would make snapshot take
  // the new one for ended.
  shared_->ended.store(false);
  try {
    thread_.emplace(pitch_monitor_thread_main,
                    PitchJob{host_, &clock_, std::string(input_id), shared_, std::move(started)});
  } catch (const std::system_error& error) {
    return std::unexpected(log_monitor_error(kMonitorStartFailed, error.what()));
  }
  input_id_ = std::string(input_id);
  auto report = start_report.wait();
  if (!report || !*report) {
    stop();
    return failure(report ? report->error() : std::string(kMonitorStartFailed));
  }
  // The stream can fail between the report and this line; live() then answers the thread's error,
  // and an inactive track without one still counts as a failure.
  auto pitch = live();
  if (!pitch) return pitch;
  if (!pitch->active) return failure(kMonitorStreamFailed);
  return pitch;
}

}  // namespace tonwick
