#include "store/tool_families.h"
#include "store/tool_rules.h"

#include <array>

namespace tonwick {
namespace {

using ToolResult = Store::ToolResult;

constexpr std::string_view kPlatform = "linux";
// The store's own protocol version; the studio adds the application version beside it.
constexpr std::string_view kStoreVersion = "0.6.13";

ToolResult get_status(Store& store, const Json& /*arguments*/, bool /*local*/) {
  return Json{
      {"available", true},
      {"platform", kPlatform},
      {"version", kStoreVersion},
      {"mcp_enabled", store.db.permissions.enabled},
      {"capabilities",
       Json{{"transcription", false}, {"audio_transfer", true}, {"automatic_recording", false}, {"icloud", false}}},
      {"permissions", permissions_to_value(store.db.permissions)},
      {"active_session_id", store.active_session ? Json(*store.active_session) : Json(nullptr)},
  };
}

// Both transcription tools: the take must exist and be visible; transcription itself is unsupported.
ToolResult transcription_unsupported(Store& store, const Json& arguments, bool local) {
  if (const auto take = find_named_recording(store, arguments, local); !take) return std::unexpected(take.error());
  return Json{{"status", "unsupported"},
              {"supported", false},
              {"platform", kPlatform},
              {"reason", "No local Linux transcription engine is bundled."},
              {"text", nullptr}};
}

constexpr std::array kStatusTools = {
    ToolEntry{"get_status", get_status},
    ToolEntry{"start_transcription", transcription_unsupported},
    ToolEntry{"get_transcription", transcription_unsupported},
};

}  // namespace

std::span<const ToolEntry> status_tools() { return kStatusTools; }

}  // namespace tonwick
