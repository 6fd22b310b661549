// A key held in a window whose page is slower than the display's auto-repeat:
// the key events reach the shell's window as the display sends them (press,
// repeats, release; gtk_main_do_event, as GTK dispatches the display's
// events), and the page's listeners tell what it was given.
#include "desktop_shell/shell_fixture.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tonwick::testing_support {
namespace {

class KeyRepeatTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    open_window(WindowSpec{.label = "main", .route = "", .title = "Test", .width = 400, .height = 300});
    ASSERT_EQ(on_worker([&] { return shell->set_focus("main"); }), WindowResult{});
    view_ = GTK_WIDGET(shell->find_window("main")->web_view());
    gtk_widget_grab_focus(view_);
    ASSERT_TRUE(pump_until([&] { return gtk_widget_has_focus(view_) != FALSE; }));
    // Every key event the page is given, in order: down, repeat or up.
    ASSERT_EQ(run_in_page("main", R"(
      window.keys = [];
      for (const type of ['keydown', 'keyup']) {
        addEventListener(type, (event) => keys.push(type === 'keyup' ? 'up' : event.repeat ? 'repeat' : 'down'));
      }
      return true;)"),
              "true");
  }

  // One key event as the display delivers it, dispatched at once.
  void send_key(GdkEventType type, guint keyval) {
    GdkDisplay* display = gtk_widget_get_display(view_);
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    ASSERT_TRUE(gdk_keymap_get_entries_for_keyval(gdk_keymap_get_for_display(display), keyval, &keys, &count));
    const guint16 keycode = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    GdkEvent* event = gdk_event_new(type);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(gtk_widget_get_toplevel(view_))));
    event->key.time = time_ += 40;  // the display's repeats come 40 ms apart
    event->key.keyval = keyval;
    event->key.hardware_keycode = keycode;
    gdk_event_set_device(event, gdk_seat_get_keyboard(gdk_display_get_default_seat(display)));
    gtk_main_do_event(event);
    gdk_event_free(event);
  }

  std::string keys_in_page() { return run_in_page("main", "return keys;").value_or(""); }
  bool page_has(const std::string& keys) {
    return pump_until([&] { return keys_in_page() == keys; });
  }

  GtkWidget* view_ = nullptr;
  guint32 time_ = 1000;
};

TEST_F(KeyRepeatTest, PageBehindGetsOneRepeatAndTheReleaseRightAfterIt) {
  send_key(GDK_KEY_PRESS, GDK_KEY_space);
  for (int repeat = 0; repeat < 30; ++repeat) send_key(GDK_KEY_PRESS, GDK_KEY_space);
  send_key(GDK_KEY_RELEASE, GDK_KEY_space);
  EXPECT_TRUE(page_has(R"(["down","repeat","up"])")) << keys_in_page();
}

// Repeats the page keeps up with all reach it: on the page itself (which hands
// them back to the window unused) and in a text field (which types them).
TEST_F(KeyRepeatTest, PageKeepingUpGetsEveryRepeat) {
  ASSERT_EQ(run_in_page("main", R"(
    const field = document.createElement('input');
    document.body.append(field);
    return true;)"),
            "true");
  for (const bool in_field : {false, true}) {
    SCOPED_TRACE(in_field ? "in a text field" : "on the page");
    ASSERT_EQ(run_in_page("main", in_field ? "document.querySelector('input').focus(); keys.length = 0; return true;"
                                           : "document.activeElement.blur(); keys.length = 0; return true;"),
              "true");
    const guint keyval = in_field ? GDK_KEY_a : GDK_KEY_space;
    send_key(GDK_KEY_PRESS, keyval);
    std::string expected = R"(["down")";
    ASSERT_TRUE(page_has(expected + "]")) << keys_in_page();
    for (int repeat = 0; repeat < 5; ++repeat) {
      send_key(GDK_KEY_PRESS, keyval);
      expected += R"(,"repeat")";
      ASSERT_TRUE(page_has(expected + "]")) << keys_in_page();
    }
    send_key(GDK_KEY_RELEASE, keyval);
    EXPECT_TRUE(page_has(expected + R"(,"up"])")) << keys_in_page();
  }
  EXPECT_EQ(run_in_page("main", "return document.querySelector('input').value;"), R"("aaaaaa")");
}

}  // namespace
}  // namespace tonwick::testing_support
