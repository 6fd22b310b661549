#pragma once

#include "studio/studio.h"

#include <optional>

namespace tonwick {

// Answers the web UI's shadowing actions ("local_reference_start",
// "local_reference_control", "local_reference_stop"); nothing for any other name
// and for calls that are not local.
std::optional<std::expected<Json, std::string>> answer_reference_action(Studio& studio, std::string_view name,
                                                                        const Json& arguments, bool local);

// The run's timed step: moves it to its next stage when the recorder or the clock says so.
// A failing step ends the run as "interrupted" and shows its error as the studio's
// background error; only a failure to end a completed run is returned.
std::expected<void, std::string> advance_reference_run(Studio& studio);

// A window lost focus: a run outside its playback stage is stopped as "interrupted".
std::expected<void, std::string> interrupt_reference_run(Studio& studio);

// Ends the round's recording: the take is saved, tagged with the run and played back.
// The run must already be out of the studio.
std::expected<void, std::string> finish_reference_round(Studio& studio, ReferenceRun& run);

// Cancels the recorder, gives it back its earlier mode and records the run's outcome.
std::expected<void, std::string> finish_reference_run(Studio& studio, const ReferenceRun& run,
                                                      std::string_view status);

// One "local_reference_control" action on a run taken out of the studio:
// true while the run goes on, false when it is complete.
std::expected<bool, std::string> reference_control(Studio& studio, ReferenceRun& run, const Json& arguments);

}  // namespace tonwick
