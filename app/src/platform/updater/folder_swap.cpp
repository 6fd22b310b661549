/*
 * Puts one folder in another's place by renames alone, and reports where the former folder ended
 * up. The result's `previous_at` is one of the caller's own pointers, so it lives only as long as
 * that string.
 */
#include "platform/updater/folder_swap.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>

namespace tonwick {
namespace {

// The errors with which a file system says that it cannot exchange folders.
bool exchange_unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

}  // namespace

int FolderRenamer::exchange(const char* a, const char* b) const {
  return ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_EXCHANGE) == 0 ? 0 : errno;
}

int FolderRenamer::rename(const char* from, const char* to) const { return std::rename(from, to) == 0 ? 0 : errno; }

SwapResult swap_folders(const char* target, const char* replacement, const char* aside, const FolderRenamer& renamer) {
  const int exchanged = renamer.exchange(replacement, target);
  if (exchanged == 0) return {.outcome = SwapOutcome::swapped, .previous_at = replacement};
  // Only a missing exchange feature leads to the two-step way; other errors end here with both
  // folders where they were.
  if (!exchange_unsupported(exchanged)) return {.outcome = SwapOutcome::unchanged, .error = exchanged};

  if (const int moved = renamer.rename(target, aside); moved != 0) {
    return {.outcome = SwapOutcome::unchanged, .error = moved};
  }
  const int placed = renamer.rename(replacement, target);
  if (placed == 0) return {.outcome = SwapOutcome::swapped, .previous_at = aside};
  // Reports why the replacement could not be placed, even when putting the old folder back fails
  // too.
  if (renamer.rename(aside, target) == 0) return {.outcome = SwapOutcome::unchanged, .error = placed};
  return {.outcome = SwapOutcome::displaced, .error = placed, .previous_at = aside};
}

}  // namespace tonwick
