/*
 * Puts a ClickGate between a web view's pointer events and its page. Events the gate does not pass
 * are copied into held_ and stopped; later the gate answers with a count, and pass_on replays that
 * many from the front. That answer comes from the page's report, the stall timer or a reset, so
 * held_ and the gate's own count must stay in step.
 */
#include "platform/shell/view_click_gate.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <string>

namespace tonwick {
namespace {

ClickGate::TimePoint now() { return system_monotonic_clock().now(); }

}  // namespace

void ViewClickGate::EventFree::operator()(GdkEvent* event) const { gdk_event_free(event); }

ViewClickGate::ViewClickGate(GtkWidget* view, WebKitUserContentManager* content) : view_(view), content_(content) {
  for (const char* signal : {"button-press-event", "button-release-event", "motion-notify-event"}) {
    g_signal_connect(view_, signal, G_CALLBACK(on_pointer), this);
  }
  g_signal_connect(view_, "key-release-event", G_CALLBACK(on_key_release), this);
  const std::string report_signal = "script-message-received::" + std::string(kKeyUpHandlerName);
  g_signal_connect(content_, report_signal.c_str(), G_CALLBACK(on_release_taken), this);
}

ViewClickGate::~ViewClickGate() {
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(content_, this);
  // The timer carries a plain pointer to this object and would otherwise fire after its end.
  if (stall_timer_ != 0) g_source_remove(stall_timer_);
}

void ViewClickGate::reset() { pass_on(gate_.reset()); }

// Runs before the web view's own handlers, which hand the event to the page.
int ViewClickGate::on_pointer(GtkWidget*, GdkEvent* event, ViewClickGate* self) {
  // A replayed event comes through this same handler; without the flag the gate would judge it a
  // second time and could hold it again.
  if (self->replaying_) return FALSE;
  const auto kind = event->type == GDK_BUTTON_PRESS ? ClickGate::Pointer::button_press : ClickGate::Pointer::other;
  if (self->gate_.pointer(kind, now()) == ClickGate::Verdict::pass) return FALSE;
  // The event is only lent for the duration of the signal, so a copy is kept. TRUE then stops the
  // original from reaching the page.
  self->held_.emplace_back(gdk_event_copy(event));
  self->watch_stall();
  return TRUE;
}

int ViewClickGate::on_key_release(GtkWidget*, GdkEvent* event, ViewClickGate* self) {
  self->gate_.key_released(event->key.hardware_keycode, event->key.time);
  return FALSE;
}

void ViewClickGate::on_release_taken(WebKitUserContentManager*, void*, ViewClickGate* self) {
  self->pass_on(self->gate_.release_taken(now()));
  self->watch_stall();
}

int ViewClickGate::on_stall_timer(ViewClickGate* self) {
  // Cleared first, as this source ends with the return value and watch_stall starts no new timer
  // while an id is set.
  self->stall_timer_ = 0;
  self->pass_on(self->gate_.stalled(now()));
  self->watch_stall();
  return G_SOURCE_REMOVE;
}

void ViewClickGate::pass_on(std::size_t count) {
  for (; count > 0 && !held_.empty(); --count) {
    const HeldEvent event = std::move(held_.front());
    // Out of the queue before it is delivered, so a nested pass_on cannot deliver it twice.
    held_.pop_front();
    // An unrealized view takes no events; what it held goes with it.
    if (!gtk_widget_get_realized(view_)) continue;
    replaying_ = true;
    gtk_widget_event(view_, event.get());
    replaying_ = false;
  }
}

// Keeps a timer running for the gate's stall deadline while it holds anything.
void ViewClickGate::watch_stall() {
  const auto deadline = gate_.stall_deadline();
  // A running timer is left as it is, even if the deadline has moved: when it fires, the gate
  // judges by the current time and a new timer covers the rest.
  if (!deadline || stall_timer_ != 0) return;
  // Rounded up and at least 1 ms, so the timer does not fire early: 0.4 ms left gives 1, and so
  // does a deadline already passed.
  const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now());
  stall_timer_ = g_timeout_add(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(wait.count(), 1)),
                               G_SOURCE_FUNC(on_stall_timer), this);
}

}  // namespace tonwick
