#include "desktop_shell/shell_fixture.h"

#include "config/web_bundle.h"

#include <algorithm>

namespace tonwick::testing_support {
namespace {

// The web UI of ui/ as the program embeds it, under the program's policy.
class UiPage : public ShellTest, public ::testing::WithParamInterface<const char*> {
 protected:
  const WebAssetBundle& pages() const override { return UI_WEB_ASSETS; }

  bool overview_asked() const {
    return std::ranges::any_of(calls(), [](const auto& call) { return call.command == "overview"; });
  }
};

TEST_P(UiPage, LoadsFromTheEmbeddedBundleAndShowsTheFirstOverview) {
  const std::string label = GetParam()[0] ? "mini" : "main";
  open_window(WindowSpec{.label = label, .route = GetParam(), .title = "Tonwick", .width = 600, .height = 500,
                         .visible = false});
  EXPECT_TRUE(pump_until([&] {
    return run_in_page(label, "return document.querySelector('[data-phase]')?.dataset.phase ?? null;") == "\"idle\"";
  }));
  EXPECT_TRUE(overview_asked());
  // Inside the shell the page is no preview.
  EXPECT_EQ(run_in_page(label, "return document.querySelector('[data-preview]') === null;"), "true");
  // The icons are drawn as SVG, and the font's subsets come from the bundle under the policy.
  EXPECT_EQ(run_in_page(label, "return document.querySelector('svg.icon :first-child') instanceof SVGElement;"), "true");
  EXPECT_EQ(run_in_page(label, R"(
    const faces = await document.fonts.load('14px "Pretendard Variable"', 'Tonwick 녹음');
    return faces.length > 0 && faces.every((face) => face.status === 'loaded');)"),
            "true");
}

INSTANTIATE_TEST_SUITE_P(Routes, UiPage, ::testing::Values("", "mini"), [](const auto& info) {
  return std::string(info.param[0] ? info.param : "main");
});

TEST_F(UiPage, AnyOtherPathShowsTheFrameworksErrorPage) {
  open_window(WindowSpec{.label = "main", .route = "elsewhere", .title = "Tonwick", .width = 600, .height = 500,
                         .visible = false});
  EXPECT_TRUE(pump_until([&] {
    return run_in_page("main", "return document.querySelector('h1')?.textContent ?? null;") == "\"404\"";
  }));
  EXPECT_FALSE(overview_asked());
}

}  // namespace
}  // namespace tonwick::testing_support
