/*
 * Plays a microphone to an output on a thread of its own, steered by MicMonitor from outside.
 * configure stops the monitor, leaves it alone, switches its output or restarts it. restart spawns
 * the thread and waits for its start report; after that, commands reach the thread over a channel,
 * and it answers through one-shot replies and the shared status. The thread opens the input, then
 * the output, starts the input and loops in run_passes. Losing the input ends the monitor, while
 * losing the output only leaves it waiting until one opens.
 */
#include "mic_monitor/mic_monitor.h"

#include "audio/device_error.h"
#include "mic_monitor/devices/audio_endpoints.h"
#include "mic_monitor/monitor_worker_codes.h"
#include "mic_monitor/samples/monitor_input.h"
#include "mic_monitor/samples/monitor_output.h"
#include "mic_monitor/samples/monitor_streams.h"
#include "util/json_writer.h"
#include "util/thread_name.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <system_error>

namespace tonwick {
namespace {

using namespace std::chrono_literals;

constexpr auto kPassInterval = 100ms;

using MonitorStart = std::expected<void, std::string>;
std::unexpected<std::string> failure(std::string_view text) { return std::unexpected(std::string(text)); }

// Moved into the thread as a whole; the shared pointers keep the host and the shared state alive
// while it runs.
struct MonitorJob {
  std::shared_ptr<AudioHost> host;
  Channel<MonitorCommand>::Receiver commands;
  OneShot<MonitorStart>::Sender started;
  std::string input_id;
  std::string output_id;
  std::shared_ptr<MicMonitor::Shared> shared;

  void set_status(MicMonitorStatus status) {
    shared->status.with([&](MicMonitorStatus& current) { current = std::move(status); });
  }
};

// The monitor's running streams and where the output should play.
class MonitorSession {
 public:
  MonitorSession(MonitorJob& job, std::shared_ptr<MonitorRing> ring, std::uint32_t rate)
      : job_(job), host_(*job.host), ring_(std::move(ring)), rate_(rate), output_id_(job.output_id) {}

  std::expected<void, std::string> open_output(std::string_view id) {
    return open_monitor_output(host_, output_, id, ring_, rate_);
  }

  // One command; false when the monitor is told to end.
  bool handle(MonitorCommand command) {
    if (std::holds_alternative<StopMonitor>(command)) return false;
    auto& change = std::get<SwitchOutput>(command);
    auto opened = open_output(change.output_id);
    // Only a successful switch changes the id that check_output retries. The status is set before
    // the reply goes out, because switch_output reads it as soon as the reply arrives.
    if (opened) {
      output_id_ = change.output_id;
      job_.set_status(MicMonitorStatus::on());
    }
    change.reply.send(std::move(opened));
    return true;
  }

  // Drops a lost output and, when none plays or the default is followed, tries again.
  void check_output() {
    if (output_) {
      const bool lost = output_->errors->take().has_value() || !endpoint_is_active(host_, output_->endpoint_id);
      if (lost) {
        // A healthy output on a chosen id needs nothing more. With an empty id the code goes on to
        // open_output on every pass, to follow the default.
        output_.reset();
      } else if (!output_id_.empty()) {
        return;
      }
    }
    auto opened = open_output(output_id_);
    job_.set_status(opened ? MicMonitorStatus::on() : MicMonitorStatus::waiting(std::move(opened.error())));
  }

  void close() { output_.reset(); }

 private:
  MonitorJob& job_;
  AudioHost& host_;
  std::shared_ptr<MonitorRing> ring_;
  std::uint32_t rate_;
  std::string output_id_;
  std::optional<MonitorOutput> output_;
};

std::expected<void, std::string> run_passes(MonitorJob& job, MonitorSession& session, StreamErrors& input_errors,
                                            std::string_view input_endpoint) {
  for (;;) {
    auto command = job.commands.receive_for(kPassInterval);
    // A timeout goes on to the checks below, so the wait also sets their pace. A closed channel
    // ends the loop without an error.
    if (!command && command.error() == ReceiveError::closed) return {};
    if (command && !session.handle(std::move(*command))) return {};
    if (auto error = input_errors.take()) return std::unexpected(std::move(*error));
    if (!endpoint_is_active(*job.host, input_endpoint)) return failure(unavailable_code(DeviceDirection::input));
    session.check_output();
  }
}

std::expected<void, std::string> mic_monitor_loop(MonitorJob& job) {
  AudioHost& host = *job.host;
  auto input = open_monitor_input(host, job.input_id, job.shared->running,
                                  [](std::uint32_t rate) -> std::expected<std::size_t, std::string> {
                                    // 80 ms of the rate, at least 4: 48000 x 80 / 1000 = 3840. The
                                    // rate is widened to size_t before the product.
                                    return std::max<std::size_t>(std::size_t{rate} * 80 / 1000, 4);
                                  });
  if (!input) return std::unexpected(input.error());

  MonitorSession session(job, input->ring, input->rate);
  auto result = [&]() -> std::expected<void, std::string> {
    if (auto opened = session.open_output(job.output_id); !opened) return opened;
    if (!endpoint_is_active(host, input->endpoint_id)) return failure(unavailable_code(DeviceDirection::input));
    // Raised before the stream starts, since the input was opened with this same flag.
    job.shared->running->store(true);
    if (auto started = input->stream->start(); !started) {
      return std::unexpected(device_error_text("mic_monitor_input_start_failed", started.error()));
    }
    // The status comes before the report, because restart returns status() once the report is in.
    job.set_status(MicMonitorStatus::on());
    job.started.send({});
    return run_passes(job, session, *input->errors, input->endpoint_id);
  }();
  job.shared->running->store(false);
  session.close();  // the output goes before the input it plays
  return result;
}

void mic_monitor_thread_main(MonitorJob job) {
  name_this_thread("mic-monitor");
  auto result = mic_monitor_loop(job);
  job.shared->running->store(false);
  if (!result) {
    // The error is copied into the status first and then moved into the report, so that a waiting
    // restart finds the failed status in place.
    job.set_status(MicMonitorStatus::failed(result.error()));
    job.started.send(std::unexpected(std::move(result.error())));
  }
  // Stored last, when the thread no longer touches the status.
  job.shared->ended.store(true);
}

}  // namespace

std::string serialize_mic_monitor_status(const MicMonitorStatus& status) {
  static constexpr std::string_view kKinds[] = {"off", "on", "waiting", "failed"};
  std::string out;
  JsonWriter writer(out, JsonLayout::compact);
  writer.begin_object();
  writer.key("kind");
  // The kind's value is the index, so kKinds must keep the order in which Kind declares its
  // values.
  writer.string(kKinds[static_cast<std::size_t>(status.kind)]);
  if (status.kind == MicMonitorStatus::Kind::waiting || status.kind == MicMonitorStatus::Kind::failed) {
    writer.key("error");
    writer.string(status.error);
  }
  writer.end_object();
  return out;
}

MicMonitor::MicMonitor(std::shared_ptr<AudioHost> host)
    : host_(std::move(host)), shared_(std::make_shared<Shared>()) {}

MicMonitor::~MicMonitor() { stop(); }

void MicMonitor::set_status(MicMonitorStatus status) {
  shared_->status.with([&](MicMonitorStatus& current) { current = std::move(status); });
}

std::expected<MicMonitorStatus, std::string> MicMonitor::configure(bool enabled, std::string_view input_id,
                                                                   std::string_view output_id) {
  if (!enabled) {
    stop();
    return MicMonitorStatus::off();
  }
  const MicMonitorStatus current = status();
  const bool live = current.kind == MicMonitorStatus::Kind::on || current.kind == MicMonitorStatus::Kind::waiting;
  // While the monitor is on or waiting with the same input, the input stream is kept and only the
  // output changes. A failed monitor restarts even with the same pair of ids.
  if (live && selection_ && selection_->first == input_id) {
    if (selection_->second == output_id) return status();
    return switch_output(output_id);
  }
  return restart(input_id, output_id);
}

std::expected<MicMonitorStatus, std::string> MicMonitor::switch_output(std::string_view output_id) {
  if (!control_) return failure(kMonitorStreamFailed);
  auto [reply, replied] = OneShot<OutputSwitchReply>::make();
  if (!control_->send(SwitchOutput{std::string(output_id), std::move(reply)})) return failure(kMonitorStreamFailed);
  auto answer = replied.wait();
  if (!answer) return failure(kMonitorStreamFailed);
  if (!*answer) return std::unexpected(std::move(answer->error()));
  // Updated only after success, so asking again for an output that failed to open tries the switch
  // once more.
  selection_->second = output_id;
  return status();
}

std::expected<MicMonitorStatus, std::string> MicMonitor::restart(std::string_view input_id,
                                                                 std::string_view output_id) {
  stop();
  auto [control, commands] = Channel<MonitorCommand>::make();
  auto [started, start_report] = OneShot<MonitorStart>::make();
  // Cleared only after stop() has joined the old thread, which sets it as its last act; in the
  // other order a new monitor could look ended.
  shared_->ended.store(false);
  try {
    thread_.emplace(mic_monitor_thread_main, MonitorJob{host_, std::move(commands), std::move(started),
                                                        std::string(input_id), std::string(output_id), shared_});
  } catch (const std::system_error& error) {
    std::cerr << "[mic-monitor] spawn: " << error.what() << '\n';
    set_status(MicMonitorStatus::failed(std::string(kMonitorStartFailed)));
    return failure(kMonitorStartFailed);
  }
  control_.emplace(std::move(control));
  selection_.emplace(input_id, output_id);
  auto report = start_report.wait();
  if (!report) {
    shared_->running->store(false);
    set_status(MicMonitorStatus::failed(std::string(kMonitorStartFailed)));
    return failure(kMonitorStartFailed);
  }
  if (!*report) return std::unexpected(std::move(report->error()));
  return status();
}

// The command goes out and the channel is dropped before the join, since run_passes must leave its
// loop for the join to return. The status is set after the join, when the thread can no longer
// overwrite it with a failure.
void MicMonitor::stop() {
  shared_->running->store(false);
  if (control_) {
    control_->send(StopMonitor{});
    control_.reset();
  }
  thread_.reset();  // joins
  selection_.reset();
  set_status(MicMonitorStatus::off());
}

MicMonitorStatus MicMonitor::status() {
  return shared_->status.with([&](MicMonitorStatus& current) {
    const bool live = current.kind == MicMonitorStatus::Kind::on || current.kind == MicMonitorStatus::Kind::waiting;
    // A thread that ended while the status still says on or waiting is found only here, when
    // somebody asks, and the status then turns to failed.
    if (live && thread_ && shared_->ended.load()) {
      shared_->running->store(false);
      current = MicMonitorStatus::failed(std::string(kMonitorStreamFailed));
    }
    return current;
  });
}

}  // namespace tonwick
