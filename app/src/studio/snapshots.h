#pragma once

#include "studio/studio.h"
#include "util/json_parts.h"

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

namespace tonwick {

// Everything the web UI draws: the library view plus the recorder's live state,
// comparison, shadowing, background take and the MCP client configuration.
Json studio_snapshot(Studio& studio);
// Both as parts for the page bridge: the snapshot's lists have one part per
// record, and the library's parts are shared from one snapshot to the next
// until the library changes.
JsonPartPtr studio_snapshot_parts(Studio& studio);
// What an operation answers when its answer is the whole view: a mark that
// costs nothing, made into the view only by a caller that needs it (handle_tool
// makes the view; the web UI's operations send the view's kept parts).
Json studio_view_answer();
bool is_studio_view_answer(const Json& value);
// The view's mark once `done` succeeded, otherwise its error.
std::expected<Json, std::string> studio_view_answer_after(const std::expected<void, std::string>& done);
// The small reply polled while a take records or plays.
Json studio_live_snapshot(Studio& studio);
JsonPartPtr studio_live_snapshot_parts(Studio& studio);
Json comparison_state_json(const Studio& studio);
// The first recording with that id, deleted ones included.
const Json* find_recording_value(const std::vector<Json>& recordings, std::string_view id);
// {"mcpServers": {"tonwick": {"command": <twk-mcp beside `executable`>, "args": []}}}.
Json mcp_config_json(const std::optional<std::filesystem::path>& executable);

}  // namespace tonwick
