#pragma once

#include "studio/studio.h"

#include <optional>
#include <vector>

namespace tonwick {

// Answers the web UI's comparison actions ("local_compare", "local_compare_update",
// "local_compare_play", "local_compare_reorder", "local_compare_control",
// "local_compare_close"); nothing for any other name and for calls that are not local.
std::optional<std::expected<Json, std::string>> answer_comparison_action(Studio& studio, std::string_view name,
                                                                         const Json& arguments, bool local);

// The "take_ids" argument: at least `minimum` distinct ids of takes the user can see.
std::expected<std::vector<std::string>, std::string> parse_take_ids(const Studio& studio, const Json& arguments,
                                                                    std::size_t minimum);

// The sequence's timed step: once the recorder is idle, the next take of the queue plays.
// A take that cannot play ends the sequence and shows its error as the studio's background
// error; only a failure to stop the comparison is returned.
std::expected<void, std::string> advance_comparison_sequence(Studio& studio);

}  // namespace tonwick
