#pragma once

#include "studio/studio.h"

#include <optional>

namespace tonwick {

// Answers the web UI's edits of takes, presets and sessions ("local_rename",
// "local_delete", "local_restore", "local_reflection", "local_preset",
// "local_share", "local_delete_suggestion"); nothing for any other name or origin.
std::optional<std::expected<Json, std::string>> answer_take_edit_action(Studio& studio, std::string_view name,
                                                                        const Json& arguments, bool local);

}  // namespace tonwick
