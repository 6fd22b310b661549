/*
 * Checks how a theme string becomes title bar colours. title_bar_scheme combines the string, the
 * window's darkness and the high contrast state into a scheme, and title_bar_colors maps that
 * scheme to concrete values. theme_preference, which reads the string alone, is tested by itself.
 * The tests share no state and compare against literal values.
 */
#include "shell/window_theme.h"

#include <gtest/gtest.h>

#include <string>

namespace tonwick {
namespace {

TEST(ThemePreference, OnlyExactLightAndDarkPickAPreference) {
  EXPECT_EQ(theme_preference("light"), ThemePreference::light);
  EXPECT_EQ(theme_preference("dark"), ThemePreference::dark);
  // Case and surrounding spaces count, so near misses such as "Dark" or "dark " fall back to the
  // system instead of being corrected or refused.
  for (const char* other : {"system", "Dark", "LIGHT", "", " dark", "dark ", "blue"}) {
    EXPECT_EQ(theme_preference(other), ThemePreference::follow_system) << '"' << other << '"';
  }
}

struct SchemeCase {
  // Becomes the test's name suffix, so it must be unique in the suite and hold only letters,
  // digits or underscores.
  const char* name;
  std::string theme;
  // Decides only when the theme gives no preference: with false, "dark" still yields dark, while
  // "Dark" yields light.
  bool window_is_dark;
  // Outranks both other inputs, and unknown acts like on: "dark" on a dark window still gives
  // system_default.
  HighContrast high_contrast;
  TitleBarScheme expected;
};

class TitleBarSchemeTest : public ::testing::TestWithParam<SchemeCase> {};

TEST_P(TitleBarSchemeTest, ChoosesTheScheme) {
  const SchemeCase& c = GetParam();
  EXPECT_EQ(title_bar_scheme(c.theme, c.window_is_dark, c.high_contrast), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TitleBarSchemeTest,
    ::testing::Values(
        SchemeCase{"DarkOnLightSystem", "dark", false, HighContrast::off, TitleBarScheme::dark},
        SchemeCase{"LightOnDarkSystem", "light", true, HighContrast::off, TitleBarScheme::light},
        SchemeCase{"SystemDark", "system", true, HighContrast::off, TitleBarScheme::dark},
        SchemeCase{"SystemLight", "system", false, HighContrast::off, TitleBarScheme::light},
        SchemeCase{"CapitalDarkFollowsLightSystem", "Dark", false, HighContrast::off, TitleBarScheme::light},
        SchemeCase{"CapitalDarkFollowsDarkSystem", "Dark", true, HighContrast::off, TitleBarScheme::dark},
        SchemeCase{"EmptyFollowsSystem", "", true, HighContrast::off, TitleBarScheme::dark},
        SchemeCase{"HighContrastOverridesDark", "dark", true, HighContrast::on, TitleBarScheme::system_default},
        SchemeCase{"HighContrastOverridesLight", "light", false, HighContrast::on, TitleBarScheme::system_default},
        SchemeCase{"HighContrastOverridesSystem", "system", true, HighContrast::on, TitleBarScheme::system_default},
        SchemeCase{"FailedQueryGivesDefault", "dark", true, HighContrast::unknown, TitleBarScheme::system_default}),
    [](const ::testing::TestParamInfo<SchemeCase>& info) { return std::string(info.param.name); });

TEST(TitleBarColors, ExactValuesOfEachScheme) {
  EXPECT_EQ(title_bar_colors(TitleBarScheme::light),
            (TitleBarColors{.dark_mode = false, .caption = 0x00F5F7F7, .caption_text = 0x00171717, .border = 0x00E7E7E7}));
  EXPECT_EQ(title_bar_colors(TitleBarScheme::dark),
            (TitleBarColors{.dark_mode = true, .caption = 0x001F2020, .caption_text = 0x00F3F5F5, .border = 0x003A3C3C}));
  // The dark_mode flag is false here as for light, so only the three colour values tell these
  // schemes apart.
  EXPECT_EQ(title_bar_colors(TitleBarScheme::system_default),
            (TitleBarColors{.dark_mode = false, .caption = 0xFFFFFFFF, .caption_text = 0xFFFFFFFF, .border = 0xFFFFFFFF}));
}

}  // namespace
}  // namespace tonwick
