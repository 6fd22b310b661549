/*
 * Opens hidden windows of the real shell on the test pages and judges the page policy from inside:
 * scripts sent through run_in_page read back the markers that page scripts leave on the document
 * element. Answers arrive as JSON text, so a string is compared with its quotes. A test first
 * calls open_window, which waits for the load, and then tries what the policy should refuse. The
 * navigation test also watches the view's address from outside.
 */
#include "desktop_shell/shell_fixture.h"

#include <webkit2/webkit2.h>

namespace tonwick::testing_support {
namespace {

WindowSpec page(std::string label, std::string route) {
  return WindowSpec{.label = std::move(label), .route = std::move(route), .title = "Test", .width = 400,
                    .height = 300, .visible = false};
}

using PagePolicy = ShellTest;

TEST_F(PagePolicy, RoutesShowTheBootDocument) {
  open_window(page("mini", "mini"));
  EXPECT_EQ(run_in_page("mini", "return [location.href, document.documentElement.dataset.pageScript];"),
            R"(["tonwick://app/mini","ran"])");
}

TEST_F(PagePolicy, OnlyTheBundlesOwnScriptsRun) {
  open_window(page("main", ""));
  EXPECT_EQ(run_in_page("main", "return document.documentElement.dataset.pageScript ?? null;"), "\"ran\"");
  EXPECT_EQ(run_in_page("main", "return document.documentElement.dataset.hashedInline ?? null;"), "\"ran\"");
  // An inline script that the build did not hash, and an inline event handler, are refused.
  EXPECT_EQ(run_in_page("main", R"(
    const script = document.createElement('script');
    script.textContent = 'window.injected = true;';
    document.head.append(script);
    return window.injected ?? null;)"),
            "null");
  // `complete` turns true once the load attempt is over. Without this wait, the null marker
  // checked next could just mean that the event had not fired yet.
  EXPECT_TRUE(pump_until([&] {
    return run_in_page("main", "return document.getElementById('broken').complete;") == "true";
  }));
  EXPECT_EQ(run_in_page("main", "return document.documentElement.dataset.attribute ?? null;"), "null");
  // The page reaches no host.
  EXPECT_EQ(run_in_page("main", R"(
    try { await fetch('https://example.com/'); return 'fetched'; } catch (error) { return 'refused'; })"),
            "\"refused\"");
}

TEST_F(PagePolicy, NavigationLeavesNeverTheApplicationsScheme) {
  open_window(page("main", ""));
  ShellWindow* window = shell->find_window("main");
  std::vector<std::string> shown;
  // The handler writes to the local `shown`, while the window lives on until TearDown, so it must
  // be disconnected before this test returns.
  const auto handler = g_signal_connect(
      window->web_view(), "notify::uri", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
        static_cast<std::vector<std::string>*>(data)->push_back(webkit_web_view_get_uri(view));
      }),
      &shown);
  ASSERT_EQ(run_in_page("main", "document.getElementById('away').click(); return true;"), "true");
  ASSERT_EQ(run_in_page("main", "window.open('https://example.com/popup'); return true;"), "true");
  ASSERT_EQ(run_in_page("main", "location.href = 'tonwick://app/second'; return true;"), "true");
  // page_loaded alone may still be true for the old page, so the address is compared as well. This
  // navigation comes last: an earlier one that got through would stand before it in `shown`.
  EXPECT_TRUE(pump_until([&] {
    return page_loaded("main") && std::string_view(webkit_web_view_get_uri(window->web_view())) == "tonwick://app/second";
  }));
  g_signal_handler_disconnect(window->web_view(), handler);
  EXPECT_EQ(shown, std::vector<std::string>{"tonwick://app/second"});
  // window.open must not have added a second shell window.
  EXPECT_EQ(shell->window_labels(), std::vector<std::string>{"main"});
}

}  // namespace
}  // namespace tonwick::testing_support
