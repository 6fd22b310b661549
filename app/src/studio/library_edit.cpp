/*
 * Saves the library; on failure restores the earlier copy and marks the store changed.
 */
#include "studio/library_edit.h"

namespace tonwick {

std::expected<void, std::string> save_or_restore(Store& store, Database before) {
  auto saved = store.save();
  if (!saved) {
    store.db = std::move(before);
    store.mark_changed();
  }
  return saved;
}

}  // namespace tonwick
