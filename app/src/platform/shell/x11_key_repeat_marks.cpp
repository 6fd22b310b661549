/*
 * Records key presses from the raw X event stream in a ring of fixed size, so that a later lookup
 * by key and time can tell a repeat from a first press. The filter writes the ring through note()
 * and mark() reads it. The filter holds a plain pointer to the object, so the destructor has to
 * remove it.
 */
#include "platform/shell/x11_key_repeat_marks.h"

#include <gdk/gdk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/extensions/XInput2.h>
#include <gdk/gdkx.h>
#endif

namespace tonwick {
namespace {

// The handler's own signature names no GDK type; through GCallback, as G_CALLBACK casts signal handlers.
GdkFilterFunc as_filter(int (*handler)(void*, void*, void*)) {
  return reinterpret_cast<GdkFilterFunc>(G_CALLBACK(handler));
}

}  // namespace

X11KeyRepeatMarks::X11KeyRepeatMarks() {
#ifdef GDK_WINDOWING_X11
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr || !GDK_IS_X11_DISPLAY(display)) return;
  int first_event = 0, first_error = 0;
  // The server assigns the extension's opcode at run time; on_event needs it to recognise XInput's
  // generic events.
  if (!XQueryExtension(gdk_x11_display_get_xdisplay(display), "XInputExtension", &xinput_opcode_, &first_event,
                       &first_error)) {
    // The destructor takes any other value to mean that the filter is installed.
    xinput_opcode_ = -1;
    return;
  }
  // A filter of no window sees every event, with a generic event's data already fetched.
  gdk_window_add_filter(nullptr, as_filter(on_event), this);
#endif
}

X11KeyRepeatMarks::~X11KeyRepeatMarks() {
  if (xinput_opcode_ != -1) gdk_window_remove_filter(nullptr, as_filter(on_event), this);
}

RepeatMark X11KeyRepeatMarks::mark(std::uint32_t key, std::uint32_t time) const {
  for (std::size_t age = 1; age <= newest_.size(); ++age) {
    // Walks from the newest press backwards. Adding the size keeps the unsigned index from
    // wrapping: with `next_` 0 and age 1 it is (0 + 64 - 1) % 64 = 63.
    const Press& press = newest_[(next_ + newest_.size() - age) % newest_.size()];
    if (press.key == key && press.time == time) return press.mark;
  }
  return RepeatMark::unmarked;
}

void X11KeyRepeatMarks::note(const Press& press) {
  newest_[next_] = press;
  next_ = (next_ + 1) % newest_.size();
}

int X11KeyRepeatMarks::on_event(void* xevent, void*, void* data) {
#ifdef GDK_WINDOWING_X11
  auto* self = static_cast<X11KeyRepeatMarks*>(data);
  const XGenericEventCookie& cookie = static_cast<XEvent*>(xevent)->xcookie;
  if (cookie.type == GenericEvent && cookie.extension == self->xinput_opcode_ && cookie.evtype == XI_KeyPress &&
      cookie.data != nullptr) {
    const auto* press = static_cast<const XIDeviceEvent*>(cookie.data);
    self->note({.key = static_cast<std::uint32_t>(press->detail),
                .time = static_cast<std::uint32_t>(press->time),
                .mark = (press->flags & XIKeyRepeat) != 0 ? RepeatMark::auto_repeat : RepeatMark::first_press});
  }
#endif
  // The filter only observes; GDK must still handle the event.
  return GDK_FILTER_CONTINUE;
}

}  // namespace tonwick
