#pragma once

// Swapping the program folder for another folder beside it, on the same file
// system. Where the file system can, one rename exchanges the two; elsewhere
// the old folder goes aside and the new one takes its place, and when that
// second step fails the old one is put back. No step deletes anything.
//
// Allocates nothing and makes only system calls, so that the process the
// update's restart forks to watch the new program may use it before it execs.

namespace tonwick {

// The two renames a swap makes, each answering 0 or an errno value. The
// program uses these; the tests put in failing ones.
class FolderRenamer {
 public:
  virtual ~FolderRenamer() = default;
  // Exchanges `a` and `b` in one step.
  virtual int exchange(const char* a, const char* b) const;
  virtual int rename(const char* from, const char* to) const;
};

enum class SwapOutcome {
  swapped,    // `target` holds the replacement; its former folder is at `SwapResult::previous_at`
  unchanged,  // nothing has moved
  displaced,  // `target` is empty: its folder could not be put back from `aside`, where it stays
};

struct SwapResult {
  SwapOutcome outcome = SwapOutcome::unchanged;
  int error = 0;                      // the errno value of the step that failed
  const char* previous_at = nullptr;  // where `target`'s former folder is: `replacement` or `aside`
};

// Puts the folder `replacement` at `target`; `aside` is a free name on the
// same file system where the two-step swap parks the folder `target` held.
SwapResult swap_folders(const char* target, const char* replacement, const char* aside, const FolderRenamer& renamer);

}  // namespace tonwick
