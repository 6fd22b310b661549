/*
 * Builds the shared application state and offers two short jobs that run on the studio under its
 * lock: reading the theme and serving one bridge pass.
 */
#include "shell/app_state.h"

#include <utility>

namespace tonwick {

// Both monitors get the same audio host.
AppState::AppState(Studio opened_studio, std::shared_ptr<AudioHost> audio_host, const MonotonicClock& clock)
    : pitch_analyzer(std::make_shared<PitchAnalyzer>()),
      mic_monitor(std::make_shared<PoisonableMutex<MicMonitor>>(audio_host)),
      pitch_monitor(std::make_shared<PoisonableMutex<PitchMonitor>>(audio_host, clock)),
      studio(std::move(opened_studio)) {}

std::expected<std::string, std::string> stored_theme(ApplicationLock& application_lock) {
  auto studio = application_lock.lock();
  if (!studio) return std::unexpected(studio.error());
  // The result is built before the guard goes, so the theme is read under the lock.
  return (*studio)->store.db.theme;
}

bool serve_bridge_pass_locked(ApplicationLock& application_lock, BridgeService& service,
                              const BridgePassOptions& options) {
  auto studio = application_lock.lock();
  if (!studio) return false;
  StudioBridge bridge(**studio);
  service.serve_pass(bridge, options);
  return true;
}

}  // namespace tonwick
