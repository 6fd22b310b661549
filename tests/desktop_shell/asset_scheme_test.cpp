/*
 * Checks how a requested address becomes a response from the bundle TEST_PAGES, with its status,
 * content type and policy, and which addresses count as the program's own.
 */
#include "platform/shell/asset_scheme.h"

#include <gtest/gtest.h>

namespace tonwick {

// Inside the unnamed namespace this would name another object, one that nothing defines.
extern const WebAssetBundle TEST_PAGES;

namespace {

const AssetScheme kScheme{.bundle = &TEST_PAGES, .content_security_policy = "default-src 'self'"};

TEST(AssetScheme, EveryHtmlPageCarriesThePolicy) {
  // Paths without a file ending get an HTML page too, unlike /missing.js below, which is a 404.
  for (const char* path : {"/", "/mini", "/index.html", "/some/route"}) {
    const AssetResponse response = asset_response(kScheme, std::string("tonwick://app") + path, path);
    EXPECT_EQ(response.status, 200) << path;
    EXPECT_EQ(response.content_type, "text/html; charset=utf-8") << path;
    EXPECT_EQ(response.content_security_policy, "default-src 'self'") << path;
    EXPECT_TRUE(response.body.starts_with("<!doctype html>")) << path;
  }
}

TEST(AssetScheme, OtherFilesComeWithoutPolicy) {
  const AssetResponse script = asset_response(kScheme, "tonwick://app/page.js", "/page.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_EQ(script.content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(script.content_security_policy, std::nullopt);
  // %2E is an encoded dot, so the path has to be decoded for the lookup to succeed.
  EXPECT_EQ(asset_response(kScheme, "tonwick://app/notes%2Etxt", "/notes%2Etxt").status, 200);
}

TEST(AssetScheme, UnknownFilesAndOtherHostsAreNotFound) {
  EXPECT_EQ(asset_response(kScheme, "tonwick://app/missing.js", "/missing.js").status, 404);
  EXPECT_EQ(asset_response(kScheme, "tonwick://other/index.html", "/index.html").status, 404);
  // The host must match as a whole; a shared beginning is not enough.
  EXPECT_EQ(asset_response(kScheme, "tonwick://app.evil/index.html", "/index.html").status, 404);
}

TEST(AssetScheme, PageAddresses) {
  EXPECT_EQ(app_page_uri(""), "tonwick://app/");
  EXPECT_EQ(app_page_uri("mini"), "tonwick://app/mini");
  EXPECT_TRUE(is_app_uri("tonwick://app/mini#x"));
  EXPECT_TRUE(is_app_uri("tonwick://app"));
  EXPECT_FALSE(is_app_uri("tonwick://application/"));
  EXPECT_FALSE(is_app_uri("https://example.com/"));
  EXPECT_FALSE(is_app_uri("about:blank"));
}

}  // namespace
}  // namespace tonwick
