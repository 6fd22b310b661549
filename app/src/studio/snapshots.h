#pragma once

#include "studio/studio.h"

#include <filesystem>
#include <optional>

namespace tonwick {

// Everything the web UI draws: the library view plus the recorder's live state,
// comparison, shadowing, background take and the MCP client configuration.
Json studio_snapshot(Studio& studio);
// The small reply polled while a take records or plays.
Json studio_live_snapshot(Studio& studio);
Json comparison_state_json(const Studio& studio);
// The first recording with that id, deleted ones included.
const Json* find_recording_value(const std::vector<Json>& recordings, std::string_view id);
// {"mcpServers": {"tonwick": {"command": <twk-mcp beside `executable`>, "args": []}}}.
Json mcp_config_json(const std::optional<std::filesystem::path>& executable);

}  // namespace tonwick
