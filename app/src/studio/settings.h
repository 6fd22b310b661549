#pragma once

#include "studio/studio.h"

#include <optional>

namespace tonwick {

// Validates and stores the user's settings (`reset`: back to the library's defaults),
// withdraws the assistant's audio grants when the permissions change and keeps the
// recorder's mode in line with `default_mode`. Answers the studio snapshot.
std::expected<Json, std::string> update_settings(Studio& studio, const Json& arguments, bool reset);

// Answers "local_settings" and "local_settings_reset"; nothing for any other name or origin.
std::optional<std::expected<Json, std::string>> answer_settings_action(Studio& studio, std::string_view name,
                                                                       const Json& arguments, bool local);

}  // namespace tonwick
