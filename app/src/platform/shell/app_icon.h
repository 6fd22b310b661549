#pragma once

#include "platform/shell/web_assets.h"

namespace tonwick {

// Makes the PNG files of `icons` (one per size) the icon of every window of
// the program, those open already and those built later: what the window
// manager and the task switcher show (_NET_WM_ICON on X11). A file that does
// not decode is left out. Main thread only, after gtk_init.
void set_app_icon(const WebAssetBundle& icons);

}  // namespace tonwick
