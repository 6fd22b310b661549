#pragma once

#include "studio/studio.h"

#include <optional>

namespace tonwick {

// Answers the assistant's access to take audio: "get_recording_audio_access" and
// "read_recording_audio" for either origin, the web UI's "local_audio_grant";
// nothing for any other name.
std::optional<std::expected<Json, std::string>> answer_audio_access_action(Studio& studio, std::string_view name,
                                                                           const Json& arguments, bool local);

}  // namespace tonwick
