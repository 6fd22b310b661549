#pragma once

#include "studio/studio.h"

#include <optional>

namespace tonwick {

// Answers "play_take" and the web UI's playback and selection actions
// ("local_view", "local_play", "local_pause", "local_resume", "local_leave",
// "local_clear_memo", "local_background", "local_background_clear");
// nothing for any other name.
std::optional<std::expected<Json, std::string>> answer_playback_action(Studio& studio, std::string_view name,
                                                                       const Json& arguments, bool local);

}  // namespace tonwick
