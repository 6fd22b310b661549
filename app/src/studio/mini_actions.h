#pragma once

#include "studio/studio.h"

namespace tonwick {

// The mini window's record controls: one control works whatever the recorder does.
std::expected<void, std::string> perform_mini_action(Studio& studio, std::string_view action);
// The same, answering the studio snapshot after the action.
std::expected<Json, std::string> mini_action(Studio& studio, std::string_view action);
// Finishes the take that belongs to the mini window, if one is being recorded.
std::expected<void, std::string> finish_mini_take(Studio& studio);

}  // namespace tonwick
