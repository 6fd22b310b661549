#pragma once

#include "studio/studio.h"

#include <filesystem>
#include <optional>
#include <string>

namespace tonwick {

// Everything the web UI draws: the library view plus the recorder's live state,
// comparison, shadowing, background take and the MCP client configuration.
Json studio_snapshot(Studio& studio);
// The same as compact JSON text, written straight from the library and the studio
// into `out` (the reply of the overview command). `out` is replaced; a buffer kept
// from one call to the next spares the large text fresh memory every time.
void write_studio_snapshot_text(Studio& studio, std::string& out);
// The small reply polled while a take records or plays.
Json studio_live_snapshot(Studio& studio);
Json comparison_state_json(const Studio& studio);
// The first recording with that id, deleted ones included.
const Json* find_recording_value(const std::vector<Json>& recordings, std::string_view id);
// {"mcpServers": {"tonwick": {"command": <twk-mcp beside `executable`>, "args": []}}}.
Json mcp_config_json(const std::optional<std::filesystem::path>& executable);

}  // namespace tonwick
