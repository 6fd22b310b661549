#pragma once

// Windows of the real GTK shell on the X display of scripts/x-session. The
// test's own thread is the GTK main thread: it pumps the main loop while it
// waits, and other threads act as the application's workers.

#include "platform/shell/gtk_desktop_shell.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <expected>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tonwick {

// The files of tests/desktop_shell/pages, packed at build time.
extern const WebAssetBundle TEST_PAGES;

namespace testing_support {

// Opens the shell with the test pages and answers commands like an application:
//   "echo"   -> {"echo": args}, answered from a worker thread
//   "fail"   -> the error text in args "error", from a worker thread
//   "hold"   -> kept unanswered (held_replies)
//   "document" -> the value of set_document(), as a value the page keeps (its members and
//               their members parts of their own), from a worker thread
//   "overview", "live_snapshot", "record_action", "mini_record_action" -> a recorder at rest, version 0.7.0
//   others   -> not the application's
class ShellTest : public ::testing::Test {
 protected:
  void SetUp() override;
  // The web files the shell serves.
  virtual const WebAssetBundle& pages() const { return TEST_PAGES; }
  void TearDown() override;

  // Runs the main loop until `condition` holds; false after 20 s.
  bool pump_until(const std::function<bool()>& condition);
  // Runs `work` on a worker thread while the main loop runs; its result.
  template <typename F>
  auto on_worker(F work) -> decltype(work()) {
    std::optional<decltype(work())> result;
    std::jthread worker([&] { result.emplace(work()); });
    EXPECT_TRUE(pump_until([&] { return result.has_value(); }));
    return std::move(*result);
  }
  // Builds a window showing `route` (hidden unless `visible`) and waits until its page has loaded.
  void open_window(const WindowSpec& spec);
  bool page_loaded(std::string_view label);
  // Runs `body` as an async function in the page of `label`: the JSON of its
  // result, or the text of its exception.
  std::expected<std::string, std::string> run_in_page(std::string_view label, const std::string& body);

  std::vector<std::string> opened_urls() const;
  std::vector<std::pair<std::string, WindowEventKind>> events() const;
  std::vector<CommandCall> calls() const;

  std::unique_ptr<GtkDesktopShell> shell;
  std::vector<CommandReplyFn> held_replies;  // main thread only

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> opened_urls_;
  std::vector<std::pair<std::string, WindowEventKind>> events_;
  std::vector<CommandCall> calls_;
  std::vector<std::jthread> repliers_;
  CloseDecision close_decision_ = CloseDecision::allow;

 protected:
  void set_close_decision(CloseDecision decision) { close_decision_ = decision; }
  void set_document(const Json& value) {
    JsonPartPtr parts = JsonPart::split(value, 2);
    std::lock_guard lock(mutex_);
    document_ = std::move(parts);
  }

 private:
  JsonPartPtr document_ = JsonPart::text("null");
};

}  // namespace testing_support
}  // namespace tonwick
