#pragma once

// The ClickGate of one web view over GTK: the view's pointer events and key
// releases go through it, the events it holds are kept as copies and given to
// the view again, in their order, when it lets them go, and a timer lets them
// go when the page stalls. Main thread only.

#include "platform/shell/click_gate.h"

#include <cstddef>
#include <deque>
#include <memory>

typedef struct _GtkWidget GtkWidget;
typedef union _GdkEvent GdkEvent;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tonwick {

class ViewClickGate {
 public:
  // Connects to `view`'s events and to the page's reports through `content`,
  // which has the report script (click_gate_report_script) and its handler.
  ViewClickGate(GtkWidget* view, WebKitUserContentManager* content);
  // Drops what it holds: the view is going away.
  ~ViewClickGate();
  ViewClickGate(const ViewClickGate&) = delete;
  ViewClickGate& operator=(const ViewClickGate&) = delete;

  // The view lost the keyboard focus, or its page was left: what is held goes on now.
  void reset();

 private:
  struct EventFree {
    void operator()(GdkEvent* event) const;
  };
  using HeldEvent = std::unique_ptr<GdkEvent, EventFree>;

  static int on_pointer(GtkWidget*, GdkEvent* event, ViewClickGate* self);
  static int on_key_release(GtkWidget*, GdkEvent* event, ViewClickGate* self);
  static void on_release_taken(WebKitUserContentManager*, void*, ViewClickGate* self);
  static int on_stall_timer(ViewClickGate* self);
  void pass_on(std::size_t count);
  void watch_stall();

  GtkWidget* view_;
  WebKitUserContentManager* content_;
  ClickGate gate_;
  std::deque<HeldEvent> held_;
  bool replaying_ = false;
  unsigned stall_timer_ = 0;  // the GLib source that calls stalled(); 0: none
};

}  // namespace tonwick
