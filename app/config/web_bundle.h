#pragma once

#include "platform/shell/web_assets.h"

namespace tonwick {

// The web UI built from ui/, packed at build time (the library tonwick_ui_web):
// what the desktop program and the test host serve.
extern const WebAssetBundle UI_WEB_ASSETS;

}  // namespace tonwick
