#pragma once

// The application's one managed state, which every command, window event and
// the bridge thread reach.
//
// Lock order: the pitch monitor lock before the application lock; no monitor
// lock is taken while the application lock is held, and the two monitor locks
// are never held together. A poisoned lock stays poisoned for the life of the
// process.

#include "mic_monitor/mic_monitor.h"
#include "mic_monitor/pitch/pitch_monitor.h"
#include "platform/audio/audio_host.h"
#include "shell/bridge_service.h"
#include "shell/poisonable_mutex.h"
#include "shell/work_stop.h"
#include "studio/studio.h"
#include "util/clock.h"
#include "voice_pitch/take_contour.h"

#include <memory>

namespace tonwick {

// The studio behind the application lock.
using ApplicationLock = PoisonableMutex<Studio>;

struct AppState {
  // `clock` times the pitch monitor's passes; it outlives the state.
  AppState(Studio opened_studio, std::shared_ptr<AudioHost> audio_host,
           const MonotonicClock& clock = system_monotonic_clock());

  AppState(const AppState&) = delete;
  AppState& operator=(const AppState&) = delete;

  // Shared, so that a blocking job or the monitor shut-down keeps its own
  // reference after the command that started it has returned.
  std::shared_ptr<PitchAnalyzer> pitch_analyzer;
  std::shared_ptr<PoisonableMutex<MicMonitor>> mic_monitor;      // the monitor lock
  std::shared_ptr<PoisonableMutex<PitchMonitor>> pitch_monitor;  // the pitch monitor lock
  ApplicationLock studio;
  // Stops the long work of the commands when the program ends.
  WorkStop work_stop;
};

// The stored theme text, read under the application lock; the poisoned-lock text when poisoned.
std::expected<std::string, std::string> stored_theme(ApplicationLock& application_lock);

// One bridge pass under the application lock, for mcp_bridge_loop: false when
// the lock is poisoned, which ends the bridge thread. An exception from the pass
// leaves through the lock's guard and so poisons the lock.
bool serve_bridge_pass_locked(ApplicationLock& application_lock, BridgeService& service,
                              const BridgePassOptions& options = {});

}  // namespace tonwick
