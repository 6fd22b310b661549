#include "studio/studio.h"

namespace tonwick {

std::expected<Studio, std::string> open_studio(const std::filesystem::path& data_dir,
                                               const BackendFactory& make_backend, DesktopServices desktop,
                                               const MonotonicClock& clock) {
  auto store = Store::open(data_dir);
  if (!store) return std::unexpected(store.error());
  SessionMachine recorder(make_backend(), clock);
  if (store->db.preferences.default_mode != "hold_loop") (void)recorder.set_mode(RecordMode::continuous);
  SessionMachine background(make_backend(), clock);
  return Studio(std::move(*store), std::move(recorder), std::move(background), clock, desktop);
}

}  // namespace tonwick
