#pragma once

// Whether web views can render on a GPU. Without a DRM render node the GL
// that WebKit would composite with is a software renderer, which spends
// several cores on every animation frame; software painting without
// compositing costs a fraction of that.

#include <filesystem>

namespace tonwick {

// True when `dri` (normally /dev/dri) holds a render node ("renderD*").
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

}  // namespace tonwick
