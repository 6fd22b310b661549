#include "desktop_shell/shell_fixture.h"

#include "config/web_bundle.h"

namespace tonwick::testing_support {
namespace {

class AppPage : public ShellTest {
 protected:
  const WebAssetBundle& pages() const override { return APP_WEB_ASSETS; }

  std::vector<std::string> record_actions() const {
    std::vector<std::string> actions;
    for (const auto& call : calls()) {
      if (call.command == "record_action") actions.push_back(std::string(string_member(call.args, "action").value_or("")));
    }
    return actions;
  }
};

TEST_F(AppPage, HoldingTheButtonRecordsAndThePageShowsTheRecorder) {
  open_window(WindowSpec{.label = "main", .route = "", .title = "Tonwick", .width = 600, .height = 500,
                         .visible = false});
  EXPECT_TRUE(pump_until([&] {
    return run_in_page("main", "return [document.getElementById('version').textContent, "
                               "document.getElementById('phase').textContent];") == R"(["0.7.0","idle"])";
  }));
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
  EXPECT_TRUE(pump_until([&] { return polls() > seen + 2; }));
}

}  // namespace
}  // namespace tonwick::testing_support
