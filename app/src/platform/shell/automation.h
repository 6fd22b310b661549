#pragma once

// Lets a WebDriver client (WebKitWebDriver) attach to the running program, for
// the program's end-to-end tests only: the web context allows automation, every
// web view of it is built as controlled by automation, and a session that asks
// for a browsing context gets the first window's web view. WebKit itself only
// listens for the driver when WEBKIT_INSPECTOR_SERVER names an address.

#include <functional>
#include <string>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitAutomationSession WebKitAutomationSession;

namespace tonwick {

// The environment switch that allows automation: TONWICK_ALLOW_AUTOMATION=1.
bool automation_requested();

class AutomationHook {
 public:
  // `first_view` answers the web view a new session drives (nullptr when there is none).
  AutomationHook(WebKitWebContext* context, std::string app_name, std::function<WebKitWebView*()> first_view);
  ~AutomationHook();
  AutomationHook(const AutomationHook&) = delete;
  AutomationHook& operator=(const AutomationHook&) = delete;

 private:
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, AutomationHook* self);
  static WebKitWebView* on_create_web_view(WebKitAutomationSession*, AutomationHook* self);

  WebKitWebContext* context_;
  std::string app_name_;
  std::function<WebKitWebView*()> first_view_;
};

}  // namespace tonwick
