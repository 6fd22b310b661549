// A page element's title, as the web UI gives its buttons one, shows as GTK's
// own tooltip, drawn with the system's fonts rather than the page's. In the UI's
// languages it must show real Korean, Japanese and Chinese letters: the pixels
// of the tooltip window on the display are compared with the boxes Pango draws
// for letters that no font has.
#include "desktop_shell/shell_fixture.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <ostream>
#include <string_view>
#include <vector>

namespace tonwick::testing_support {
namespace {

// "Close" in Korean, Japanese and Chinese, as the UI's close buttons are titled.
constexpr std::string_view kCloseInThreeLanguages = "닫기 閉じる 关闭";

// The mapped tooltip window of the display, or null.
GtkWidget* shown_tooltip_window() {
  GList* toplevels = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* item = toplevels; item != nullptr; item = item->next) {
    GtkWidget* window = GTK_WIDGET(item->data);
    if (std::string_view(G_OBJECT_TYPE_NAME(window)) == "GtkTooltipWindow" && gtk_widget_get_mapped(window)) {
      found = window;
    }
  }
  g_list_free(toplevels);
  return found;
}

GtkLabel* label_inside(GtkWidget* widget) {
  if (GTK_IS_LABEL(widget)) return GTK_LABEL(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  GtkLabel* found = nullptr;
  for (GList* item = children; item != nullptr && found == nullptr; item = item->next) {
    found = label_inside(GTK_WIDGET(item->data));
  }
  g_list_free(children);
  return found;
}

// The label's area of its window as the display shows it.
struct Pixels {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> bytes;
  bool operator==(const Pixels&) const = default;
};

void PrintTo(const Pixels& pixels, std::ostream* out) {
  *out << pixels.width << "x" << pixels.height << " pixels";
}

Pixels pixels_on_display(GtkWidget* label) {
  GtkAllocation area;
  gtk_widget_get_allocation(label, &area);
  GdkPixbuf* image = gdk_pixbuf_get_from_window(gtk_widget_get_window(label), area.x, area.y, area.width, area.height);
  if (image == nullptr) return {};
  Pixels pixels{.width = gdk_pixbuf_get_width(image), .height = gdk_pixbuf_get_height(image), .bytes = {}};
  const int row_bytes = pixels.width * gdk_pixbuf_get_n_channels(image);
  const guint8* data = gdk_pixbuf_read_pixels(image);
  for (int row = 0; row < pixels.height; ++row) {
    const guint8* start = data + static_cast<std::ptrdiff_t>(row) * gdk_pixbuf_get_rowstride(image);
    pixels.bytes.insert(pixels.bytes.end(), start, start + row_bytes);
  }
  g_object_unref(image);
  return pixels;
}

void count_paint(GdkFrameClock*, int* paints) { ++*paints; }

class Tooltip : public ShellTest {
 protected:
  void TearDown() override {
    if (clock_ != nullptr) g_signal_handler_disconnect(clock_, paint_handler_);
    ShellTest::TearDown();
  }

  // Moves the pointer onto the view at (x, y) through the display, as a person's mouse would.
  void point_at(GtkWidget* view, int x, int y) {
    GdkWindow* window = gtk_widget_get_window(view);
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(window, &origin_x, &origin_y);
    GtkAllocation area;
    gtk_widget_get_allocation(view, &area);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(view));
    gdk_device_warp(gdk_seat_get_pointer(seat), gdk_window_get_screen(window), origin_x + area.x + x,
                    origin_y + area.y + y);
  }

  // Counts the finished frames of the tooltip window from now on.
  void watch_paints(GtkWidget* tooltip) {
    clock_ = gtk_widget_get_frame_clock(tooltip);
    paint_handler_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(count_paint), &paints_);
  }

  // The label as the display shows it once the window has painted a frame after `change`.
  Pixels after_repaint(GtkWidget* tooltip, GtkWidget* label, const std::function<void()>& change) {
    const int before = paints_;
    change();
    gtk_widget_queue_draw(tooltip);
    EXPECT_TRUE(pump_until([&] { return paints_ > before; }));
    gdk_display_sync(gtk_widget_get_display(tooltip));
    return pixels_on_display(label);
  }

 private:
  GdkFrameClock* clock_ = nullptr;
  gulong paint_handler_ = 0;
  int paints_ = 0;
};

TEST_F(Tooltip, TitleInKoreanJapaneseAndChineseShowsRealLetters) {
  open_window(WindowSpec{.label = "main", .route = "", .title = "Test", .width = 400, .height = 300,
                         .visible = true});
  ASSERT_TRUE(pump_until([&] { return gtk_widget_get_mapped(GTK_WIDGET(shell->find_window("main")->gtk_window())); }));
  ASSERT_EQ(run_in_page("main", "const button = document.createElement('button');"
                                "button.title = '" + std::string(kCloseInThreeLanguages) + "';"
                                "Object.assign(button.style, {position: 'fixed', inset: '0', width: '100%', height: '100%'});"
                                "document.body.append(button);"
                                "return true;"),
            "true");

  // Two moves, so that the pointer moves whatever place an earlier test left it at.
  GtkWidget* view = GTK_WIDGET(shell->find_window("main")->web_view());
  point_at(view, 100, 100);
  point_at(view, 120, 110);
  GtkWidget* tooltip = nullptr;
  GtkLabel* label = nullptr;
  ASSERT_TRUE(pump_until([&] {
    tooltip = shown_tooltip_window();
    label = tooltip != nullptr ? label_inside(tooltip) : nullptr;
    return label != nullptr && gtk_label_get_text(label) == kCloseInThreeLanguages;
  })) << "no tooltip showed the title";

  // Pango's own verdict on the text as laid out in the tooltip.
  EXPECT_EQ(pango_layout_get_unknown_glyphs_count(gtk_label_get_layout(label)), 0);

  // The same letters with Pango's font fallback off: the boxes of missing
  // letters, which is what the tooltip shows when no CJK font is installed.
  watch_paints(tooltip);
  const Pixels shown = after_repaint(tooltip, GTK_WIDGET(label), [] {});
  gchar* boxes_markup =
      g_markup_printf_escaped("<span fallback=\"false\">%s</span>", std::string(kCloseInThreeLanguages).c_str());
  const Pixels boxes = after_repaint(tooltip, GTK_WIDGET(label), [&] { gtk_label_set_markup(label, boxes_markup); });
  g_free(boxes_markup);
  ASSERT_GT(pango_layout_get_unknown_glyphs_count(gtk_label_get_layout(label)), 0)
      << "the tooltip's own font has these letters, so it is no reference for the missing ones";
  ASSERT_FALSE(shown.bytes.empty());
  EXPECT_NE(shown, boxes) << "the tooltip draws the boxes of missing letters";
}

}  // namespace
}  // namespace tonwick::testing_support
