#pragma once

#include "platform/shell/web_assets.h"

namespace tonwick {

// The web files that the desktop program serves (TONWICK_WEB_FOLDER, or the web
// UI with TONWICK_EMBED_UI), packed at build time.
extern const WebAssetBundle APP_WEB_ASSETS;

// The web UI built from ui/, packed at build time (the library tonwick_ui_web).
extern const WebAssetBundle UI_WEB_ASSETS;

}  // namespace tonwick
