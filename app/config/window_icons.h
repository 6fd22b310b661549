#pragma once

#include "platform/shell/web_assets.h"

namespace tonwick {

// The application icon as PNG files, one per size that the windows carry
// (16 to 128 pixels), rendered from app/config/icons/app-icon.svg and packed
// at build time (the library tonwick_window_icons).
extern const WebAssetBundle WINDOW_ICONS;

}  // namespace tonwick
