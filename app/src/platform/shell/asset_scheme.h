#pragma once

// The application's own URI scheme: "tonwick://app/<path>" answers the
// embedded web files (web_assets.h), decompressed, every HTML page with the
// content security policy. Registered as a secure, CORS-enabled scheme.

#include "platform/shell/web_assets.h"

#include <string>
#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;

namespace tonwick {

inline constexpr std::string_view kAppScheme = "tonwick";
inline constexpr std::string_view kAppOrigin = "tonwick://app";

// The address of the page `route` ("" or "mini").
std::string app_page_uri(std::string_view route);

// True when `uri` is a page of the application's own origin.
bool is_app_uri(std::string_view uri);

using AssetScheme = AssetServing;

// The answer to a request for `uri`, whose path is `path` (percent-encoded).
AssetResponse asset_response(const AssetScheme& scheme, std::string_view uri, const char* path);

// Registers the scheme with `context`, which must not outlive `scheme`.
void register_asset_scheme(WebKitWebContext* context, const AssetScheme& scheme);

}  // namespace tonwick
