/*
 * Looks request paths up in a small bundle of embedded pages, unpacks the assets found and
 * compares them with the files under TEST_PAGES_DIR. The same bundle carries the hashes of its
 * inline scripts, which one test works out again with OpenSSL. The last test gives made-up hashes
 * to the function that writes them into a content security policy. No window or page is opened, so
 * a failure here lies in the bundle or its lookup.
 */
#include "platform/shell/web_assets.h"

#include "test_support/param_names.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <ostream>
#include <sstream>

namespace tonwick {

// Declared outside the unnamed namespace, where it would name another object. A const is local to
// its source file unless declared extern.
extern const WebAssetBundle TEST_PAGES;

namespace {

// The file's bytes unchanged, or an empty string if it can't be opened.
std::string page_file(const std::string& name) {
  std::ifstream in(std::string(TEST_PAGES_DIR) + "/" + name, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

struct RequestCase {
  std::string path;
  std::string served;  // "" when nothing is served
};

void PrintTo(const RequestCase& request, std::ostream* out) { *out << request.path << " -> " << request.served; }

class RequestLookup : public ::testing::TestWithParam<RequestCase> {};

// Among the cases, a path whose last part has no dot gets the boot document, while one with a dot
// must match an asset exactly, case included: "/Page.js" finds nothing.
TEST_P(RequestLookup, ServesTheAssetOrTheBootDocument) {
  const WebAsset* asset = resolve_request(TEST_PAGES, GetParam().path);
  if (GetParam().served.empty()) {
    EXPECT_EQ(asset, nullptr);
  } else {
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->path, GetParam().served);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, RequestLookup,
                         ::testing::Values(RequestCase{"/", "/index.html"}, RequestCase{"", "/index.html"},
                                           RequestCase{"/mini", "/index.html"},
                                           RequestCase{"/settings/audio", "/index.html"},
                                           RequestCase{"/index.html", "/index.html"},
                                           RequestCase{"/page.js", "/page.js"},
                                           RequestCase{"/notes.txt", "/notes.txt"},
                                           RequestCase{"/missing.js", ""}, RequestCase{"/a/b.png", ""},
                                           RequestCase{"/Page.js", ""}),
                         [](const auto& info) {
                           // Test names must be unique and not empty, so a path that yields no
                           // words is told apart by its index.
                           const std::string name = words_name(info.param.path, 4);
                           return name.empty() ? std::string("root") + std::to_string(info.index) : name;
                         });

TEST(WebAssets, ContentDecompressesToTheFileWithItsType) {
  for (const auto& [name, type] : {std::pair{"index.html", "text/html; charset=utf-8"},
                                   std::pair{"page.js", "text/javascript; charset=utf-8"},
                                   std::pair{"notes.txt", "text/plain; charset=utf-8"}}) {
    const WebAsset* asset = find_asset(TEST_PAGES, std::string("/") + name);
    ASSERT_NE(asset, nullptr) << name;
    EXPECT_EQ(asset->content_type, type);
    // Equal only if unpacking succeeded: an error never equals the file's text.
    EXPECT_EQ(asset_content(*asset), page_file(name)) << name;
  }
}

TEST(WebAssets, DamagedContentIsAnError) {
  const WebAsset damaged{"/x.js", "text/javascript", "not brotli at all", 40};
  EXPECT_EQ(asset_content(damaged), std::unexpected(std::string("embedded asset /x.js is damaged")));
}

TEST(WebAssets, HashesTheInlineScriptsOfHtmlPages) {
  // Must match the page's inline script byte for byte, as the hash covers every character.
  const std::string script = "document.documentElement.dataset.hashedInline = 'ran';";
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(script.data(), script.size(), digest, &size, EVP_sha256(), nullptr);
  // Base64 turns the 32 bytes of SHA-256 into 44 characters and a closing null. The 64 leave room
  // for both, and the resize drops the null.
  std::string encoded(64, '\0');
  encoded.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, static_cast<int>(size))));
  ASSERT_EQ(TEST_PAGES.script_hashes.size(), 1u);
  EXPECT_EQ(TEST_PAGES.script_hashes[0], "sha256-" + encoded);
}

TEST(WebAssets, PolicyGetsTheHashesInItsScriptSource) {
  const std::string_view hashes[] = {"sha256-AAA", "sha256-BBB"};
  EXPECT_EQ(policy_with_script_hashes("default-src 'self'; script-src 'self'; img-src 'self'", hashes),
            "default-src 'self'; script-src 'self' 'sha256-AAA' 'sha256-BBB'; img-src 'self'");
  // "script-src-elem" starts with the same letters but is another directive and stays as it is.
  EXPECT_EQ(policy_with_script_hashes("script-src-elem 'self'; script-src 'self'", hashes),
            "script-src-elem 'self'; script-src 'self' 'sha256-AAA' 'sha256-BBB'");
  // Without a script-src there is nowhere to put the hashes, and the policy comes back unchanged.
  EXPECT_EQ(policy_with_script_hashes("default-src 'self'", hashes), "default-src 'self'");
}

}  // namespace
}  // namespace tonwick
