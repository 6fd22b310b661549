#pragma once

#include "store/store.h"

#include <expected>
#include <string>
#include <utility>

namespace tonwick {

// Saves the library; when saving fails, puts `before` back and answers the save's error text.
std::expected<void, std::string> save_or_restore(Store& store, Database before);

// One local edit as one transaction: `change` edits the library in memory, then it is
// saved; a failed save leaves the library as it was before the change.
template <typename Change>
std::expected<void, std::string> edit_library(Store& store, Change&& change) {
  Database before = store.db.clone();
  std::forward<Change>(change)(store.db);
  return save_or_restore(store, std::move(before));
}

}  // namespace tonwick
