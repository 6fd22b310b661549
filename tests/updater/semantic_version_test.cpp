/*
 * Pins down how version strings are parsed and ordered, through pairs that must compare one way,
 * spellings that must compare equal and texts that must be refused.
 */
#include "platform/updater/semantic_version.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

TEST(SemanticVersion, OrdersAsSemanticVersions) {
  struct Case {
    const char* lower;
    const char* higher;
  };
  // Numbers compare by value, so 0.9.0 comes before 0.10.0 and beta.2 before beta.11. A
  // pre-release precedes its release, "alpha" precedes the longer "alpha.1", and a numeric
  // identifier precedes a word.
  const Case cases[] = {
      {"0.7.0", "0.7.1"},           {"0.7.9", "0.8.0"},         {"0.9.0", "0.10.0"},
      {"1.9.9", "2.0.0"},           {"1.0.0-alpha", "1.0.0"},   {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"}, {"1.0.0-beta.2", "1.0.0-beta.11"}, {"1.0.0-rc.1", "1.0.0"},
      {"0.7.0", "v0.7.1"},
  };
  for (const Case& c : cases) {
    const auto lower = parse_semantic_version(c.lower);
    const auto higher = parse_semantic_version(c.higher);
    ASSERT_TRUE(lower && higher) << c.lower << " " << c.higher;
    EXPECT_LT(*lower, *higher) << c.lower << " < " << c.higher;
    EXPECT_GT(*higher, *lower) << c.higher << " > " << c.lower;
  }
}

TEST(SemanticVersion, BuildMetadataTakesNoPartInTheOrder) {
  EXPECT_EQ(parse_semantic_version("1.2.3+build.7"), parse_semantic_version("1.2.3"));
  EXPECT_EQ(parse_semantic_version("1.2.3"), parse_semantic_version("v1.2.3"));
}

TEST(SemanticVersion, RefusesWhatIsNoSemanticVersion) {
  // Besides missing or extra parts, leading zeros ("01.2.3", "1.2.3-01") and empty identifiers
  // ("1.2.3-beta..1") are refused.
  for (const char* text : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+", "a.b.c",
                           "1.2.3-beta..1", " 1.2.3", "1.-2.3"}) {
    EXPECT_FALSE(parse_semantic_version(text)) << '"' << text << '"';
  }
}

}  // namespace
}  // namespace tonwick
