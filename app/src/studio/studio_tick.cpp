#include "studio/studio_tick.h"

#include "studio/comparison.h"
#include "studio/shadowing.h"

namespace tonwick {
namespace {

// A take whose input has stopped (the microphone was unplugged, the sound
// server lost it) would go on recording nothing while the clock runs. It ends
// at once as a stop ends it: what was captured is saved and played back (a
// shadowing round ends as an interruption ends it), and the interruption
// becomes the background error that the windows show. A take with nothing
// captured fails with the engine's error instead. The text shown is also
// answered as an error, for the log.
// A window whose page is away (its reload waits) plays nothing unseen: there
// the take ends without being played back (perform_record_action).
std::expected<void, std::string> end_take_without_input(Studio& studio) {
  if (studio.recorder.snapshot().phase != Phase::recording) return {};
  std::optional<std::string> interruption = studio.recorder.backend().input_interruption();
  if (!interruption) return {};
  const auto ended = studio.reference_run ? interrupt_reference_run(studio) : perform_record_action(studio, "finish");
  studio.background_error = ended ? std::move(*interruption) : ended.error();
  return std::unexpected(*studio.background_error);
}

}  // namespace

std::expected<void, std::string> studio_tick(Studio& studio) {
  const auto input = end_take_without_input(studio);
  if (auto advanced = advance_reference_run(studio); !advanced) return advanced;
  if (auto advanced = advance_comparison_sequence(studio); !advanced) return advanced;
  return input;
}

}  // namespace tonwick
