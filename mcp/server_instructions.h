#pragma once

#include <string_view>

namespace tonwick::mcp {

// What "initialize" tells the assistant about working with these tools.
inline constexpr std::string_view SERVER_INSTRUCTIONS =
    " The dedicated Tonwick coaching skill is optional. Do not require it before using these tools. Keep the "
    "agreed app-based practice mode and exact session/take IDs across turns. When giving an actionable next "
    "sentence, update_session with that script and goal, then prepare_recording before inviting the next "
    "recording; continue waiting with its event_cursor. If an answer is needed first, ask only that question "
    "instead of pretending the next exercise is prepared. When you actually deliver substantive feedback about a "
    "take, persist that same advice with save_note(kind=suggestion,take_id) when sharing permits and saving has "
    "not been declined. Read get_take_feedback to avoid duplicates; use revisions when updating. Do not invent "
    "feedback for every take or save mere questions as evaluations. Attribute evidence honestly; keep user "
    "reflections separate. Check get_taxonomy.complete before claiming a category is absent. If the list is "
    "incomplete, explain catalog-read permission. When no exact-fit category exists in a complete list, ask "
    "whether to create a new one or use an actual similar existing category. Do not create or choose the "
    "alternative before the answer. Catalog management permission is separate from full-library access. Set "
    "session metadata for future takes and classify_recordings only for the exact authorized saved takes, "
    "preserving user labels and revisions. Do not block practice on a pending category choice. Never grant app "
    "permissions yourself. Stop on an explicit end/pause or inactive/ended session. No idle-client wakeup or "
    "automatic microphone start is promised. Actual analysis requires permitted original audio and a compatible "
    "audio input or authorized analysis tool; raw bytes and playback are not analysis.";

}  // namespace tonwick::mcp
