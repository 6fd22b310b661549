/*
 * Drives the program's bundled pages in windows of the shell fixture and checks which commands
 * they send. A test opens a page, waits until it has filled in its fields, dispatches DOM events
 * from a script and then pumps until the expected calls show up in calls(). The pumping is needed
 * because a command may arrive after the script that caused it has returned.
 */
#include "desktop_shell/shell_fixture.h"

#include "config/web_bundle.h"

namespace tonwick::testing_support {
namespace {

class AppPage : public ShellTest {
 protected:
  const WebAssetBundle& pages() const override { return APP_WEB_ASSETS; }

  // The `action` of every call to `command`, in the order of calls(). A call without one adds an
  // empty string, so it still counts in the size.
  std::vector<std::string> record_actions(std::string_view command = "record_action") const {
    std::vector<std::string> actions;
    for (const auto& call : calls()) {
      if (call.command == command) actions.push_back(std::string(string_member(call.args, "action").value_or("")));
    }
    return actions;
  }

  void open_page(std::string_view label, std::string_view route) {
    open_window(WindowSpec{.label = std::string(label), .route = std::string(route), .title = "Tonwick", .width = 600,
                           .height = 500, .visible = false});
    // Events sent before the page listens would be lost, so this waits until version and phase are
    // filled in. run_in_page gives its result as JSON text, hence the array in quotes.
    EXPECT_TRUE(pump_until([&] {
      return run_in_page(label, "return [document.getElementById('version').textContent, "
                                "document.getElementById('phase').textContent];") == R"(["0.7.0","idle"])";
    }));
  }
};

TEST_F(AppPage, HoldingTheButtonRecordsAndThePageShowsTheRecorder) {
  open_page("main", "");
  ASSERT_EQ(run_in_page("main", R"(
    const button = document.getElementById('record');
    button.dispatchEvent(new PointerEvent('pointerdown', {pointerId: 1, bubbles: true}));
    button.dispatchEvent(new PointerEvent('pointerup', {pointerId: 1, bubbles: true}));
    return button.disabled;)"),
            "false");
  EXPECT_TRUE(pump_until([&] { return record_actions().size() == 2; }));
  EXPECT_EQ(record_actions(), (std::vector<std::string>{"press", "release"}));
  // The page keeps asking for the recorder's phase.
  const auto polls = [&] { return std::ranges::count_if(calls(), [](const auto& c) { return c.command == "live_snapshot"; }); };
  const auto seen = polls();
  // Asks for at least three further polls, so that one already under way cannot pass for a page
  // that keeps asking.
  EXPECT_TRUE(pump_until([&] { return polls() > seen + 2; }));
}

// The mini window's takes are its own; Space held anywhere but on an input
// records like the button, its repeats count once, and losing the window's
// focus lets go of a hold whose key-up would go elsewhere.
TEST_F(AppPage, InTheMiniWindowSpaceAndTheButtonHoldMiniTakesUntilLetGoOrTheFocusGoes) {
  open_page("mini", "mini");
  ASSERT_EQ(run_in_page("mini", R"(
    const key = (type, target, repeat = false) =>
      target.dispatchEvent(new KeyboardEvent(type, {key: ' ', code: 'Space', repeat, bubbles: true, cancelable: true}));
    const input = document.body.appendChild(document.createElement('input'));
    key('keydown', input);
    key('keyup', input);
    key('keydown', document.body);
    key('keydown', document.body, true);
    key('keyup', document.body);
    key('keydown', document.body);
    window.dispatchEvent(new FocusEvent('blur'));
    key('keyup', document.body);
    const button = document.querySelector('button.mini-record');
    button.dispatchEvent(new PointerEvent('pointerdown', {pointerId: 1, bubbles: true}));
    button.dispatchEvent(new PointerEvent('pointerup', {pointerId: 1, bubbles: true}));
    return button.disabled;)"),
            "false");
  // The first pair is Space down and up, its repeat adding nothing. The second ends at the blur,
  // and the key-up after it adds nothing. The third is the button. The keys on the input add no
  // entry.
  const std::vector<std::string> expected = {"press", "release", "press", "release", "press", "release"};
  EXPECT_TRUE(pump_until([&] { return record_actions("mini_record_action").size() >= expected.size(); }));
  EXPECT_EQ(record_actions("mini_record_action"), expected);
  EXPECT_EQ(record_actions(), std::vector<std::string>{});
}

}  // namespace
}  // namespace tonwick::testing_support
