/*
 * Opens the library and builds a studio around it, with two session machines that have separate
 * audio backends and share one clock, which must outlive the studio.
 */
#include "studio/studio.h"

namespace tonwick {

RecordMode recorder_mode_for(std::string_view default_mode) {
  return default_mode == "continuous" || default_mode == "reference" ? RecordMode::continuous : RecordMode::hold_loop;
}

std::expected<Studio, std::string> open_studio(const std::filesystem::path& data_dir,
                                               const BackendFactory& make_backend, DesktopServices desktop,
                                               const MonotonicClock& clock) {
  auto store = Store::open(data_dir);
  if (!store) return std::unexpected(store.error());
  SessionMachine recorder(make_backend(), clock);
  const RecordMode mode = recorder_mode_for(store->db.preferences.default_mode);
  // The result is dropped on purpose: a recorder that refuses the mode does not keep the studio
  // from opening.
  if (mode != RecordMode::hold_loop) (void)recorder.set_mode(mode);
  SessionMachine background(make_backend(), clock);
  return Studio(std::move(*store), std::move(recorder), std::move(background), clock, desktop);
}

}  // namespace tonwick
