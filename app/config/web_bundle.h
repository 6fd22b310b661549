#pragma once

#include "platform/shell/web_assets.h"

namespace tonwick {

// The web UI of the desktop program (the folder TONWICK_WEB_FOLDER), packed at build time.
extern const WebAssetBundle APP_WEB_ASSETS;

}  // namespace tonwick
