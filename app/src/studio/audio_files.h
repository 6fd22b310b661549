#pragma once

#include "studio/studio.h"

#include <optional>

namespace tonwick {

// Answers the web UI's "local_import" (an audio file chosen by the user becomes
// a new take), "local_export" (a take written as WAV, M4A, MP3 or FLAC where the
// user chooses) and "local_reveal_export" (the last exported file shown in the
// file manager); nothing for any other name or origin. The dialogs run on the
// caller's thread, which keeps the application lock until they close.
std::optional<std::expected<Json, std::string>> answer_audio_file_action(Studio& studio, std::string_view name,
                                                                         const Json& arguments, bool local);

}  // namespace tonwick
