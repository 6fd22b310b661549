#pragma once

// The microphone monitor: while switched on, a thread "mic-monitor" plays the
// chosen input on the chosen output, keeps the input alive and reopens the
// output whenever it is lost (or, for the system default, whenever the
// default changes). The owner's operations block and are serialised by the
// caller's lock.

#include "platform/audio/audio_host.h"
#include "util/channel.h"
#include "util/guarded.h"
#include "util/one_shot.h"

#include <atomic>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>

namespace tonwick {

struct MicMonitorStatus {
  enum class Kind { off, on, waiting, failed };
  Kind kind = Kind::off;
  std::string error;  // for waiting and failed

  static MicMonitorStatus off() { return {}; }
  static MicMonitorStatus on() { return {Kind::on, {}}; }
  static MicMonitorStatus waiting(std::string error) { return {Kind::waiting, std::move(error)}; }
  static MicMonitorStatus failed(std::string error) { return {Kind::failed, std::move(error)}; }

  bool operator==(const MicMonitorStatus&) const = default;
};

// {"kind":"off"|"on"} or {"kind":"waiting"|"failed","error":...}, in that order.
std::string serialize_mic_monitor_status(const MicMonitorStatus& status);

using OutputSwitchReply = std::expected<void, std::string>;

struct SwitchOutput {
  std::string output_id;
  OneShot<OutputSwitchReply>::Sender reply;
};
struct StopMonitor {};
using MonitorCommand = std::variant<SwitchOutput, StopMonitor>;

class MicMonitor {
 public:
  explicit MicMonitor(std::shared_ptr<AudioHost> host);
  ~MicMonitor();
  MicMonitor(const MicMonitor&) = delete;
  MicMonitor& operator=(const MicMonitor&) = delete;

  // Switches the monitor on with (input, output) ids ("" = system default) or
  // off. The same input keeps running and only moves its output.
  std::expected<MicMonitorStatus, std::string> configure(bool enabled, std::string_view input_id,
                                                         std::string_view output_id);
  // Returns once the monitor thread has ended.
  void stop();
  // A copy of the status; a running monitor whose thread has ended unseen becomes failed.
  MicMonitorStatus status();

  // What the monitor thread shares with its owner.
  struct Shared {
    Guarded<MicMonitorStatus> status;
    std::shared_ptr<std::atomic<bool>> running = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> ended{false};
  };

 private:
  std::expected<MicMonitorStatus, std::string> switch_output(std::string_view output_id);
  std::expected<MicMonitorStatus, std::string> restart(std::string_view input_id, std::string_view output_id);
  void set_status(MicMonitorStatus status);

  std::shared_ptr<AudioHost> host_;
  std::optional<Channel<MonitorCommand>::Sender> control_;
  std::optional<std::pair<std::string, std::string>> selection_;
  std::shared_ptr<Shared> shared_;
  std::optional<std::jthread> thread_;
};

}  // namespace tonwick
