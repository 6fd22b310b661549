/*
 * Decodes each asset of the bundle through a GdkPixbufLoader and hands the resulting pictures to
 * GTK as the default icon list.
 */
#include "platform/shell/app_icon.h"

#include <gtk/gtk.h>

#include <memory>

namespace tonwick {
namespace {

struct ObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Loader = std::unique_ptr<GdkPixbufLoader, ObjectUnref>;

struct PixbufListFree {
  void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
using PixbufList = std::unique_ptr<GList, PixbufListFree>;

// The picture of a PNG file, or nothing when it does not decode.
GdkPixbuf* decode_png(const std::string& png) {
  Loader loader(gdk_pixbuf_loader_new_with_type("png", nullptr));
  if (!loader) return nullptr;
  const auto* bytes = reinterpret_cast<const guchar*>(png.data());
  const bool written = gdk_pixbuf_loader_write(loader.get(), bytes, png.size(), nullptr) != FALSE;
  // The loader is closed even after a failed write, because GdkPixbufLoader expects a close before
  // its last reference goes; closing also reports data that ended too early.
  if (gdk_pixbuf_loader_close(loader.get(), nullptr) == FALSE || !written) return nullptr;
  GdkPixbuf* picture = gdk_pixbuf_loader_get_pixbuf(loader.get());
  // The loader owns the picture and is released on return, so the caller gets a reference of its
  // own.
  return picture != nullptr ? GDK_PIXBUF(g_object_ref(picture)) : nullptr;
}

}  // namespace

void set_app_icon(const WebAssetBundle& icons) {
  GList* pictures = nullptr;
  for (const WebAsset& icon : icons.assets) {
    const auto png = asset_content(icon);
    if (!png) continue;
    if (GdkPixbuf* picture = decode_png(*png)) pictures = g_list_prepend(pictures, picture);
  }
  const PixbufList list(pictures);
  // GTK takes its own references, so the list can drop its own on return.
  gtk_window_set_default_icon_list(list.get());
}

}  // namespace tonwick
