/*
 * Allows automation on the web context and answers what a driver's session asks for. The
 * constructor connects to the context's signal; when a session starts, it gets the program's name
 * and a second handler, which supplies the web view.
 */
#include "platform/shell/automation.h"

#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string_view>
#include <utility>

namespace tonwick {

bool automation_requested() {
  const char* value = std::getenv("TONWICK_ALLOW_AUTOMATION");
  // Only the exact text "1" counts; unset, empty or "true" leaves automation off.
  return value != nullptr && std::string_view(value) == "1";
}

AutomationHook::AutomationHook(WebKitWebContext* context, std::string app_name,
                               std::function<WebKitWebView*()> first_view)
    : context_(context), app_name_(std::move(app_name)), first_view_(std::move(first_view)) {
  webkit_web_context_set_automation_allowed(context_, TRUE);
  g_signal_connect(context_, "automation-started", G_CALLBACK(on_automation_started), this);
}

// The context's signal holds a raw pointer to this hook, so the handler has to go before the hook
// does.
AutomationHook::~AutomationHook() { g_signal_handlers_disconnect_by_data(context_, this); }

void AutomationHook::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, AutomationHook* self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, self->app_name_.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session lives no longer than the context, and the hook as long as the context.
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_create_web_view), self);
}

WebKitWebView* AutomationHook::on_create_web_view(WebKitAutomationSession*, AutomationHook* self) {
  // The view is looked up at each request, not kept from construction.
  return self->first_view_();
}

}  // namespace tonwick
