/*
 * Checks SHA-256 and Base64 against known values, and the piecewise digest against the one made in
 * a single call.
 */
#include "util/digest.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

TEST(Digest, Sha256OfKnownInputs) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // The length is given because the string would otherwise end at its zero byte.
  EXPECT_EQ(sha256_hex(std::string("\0\xff", 2)).size(), 64u);
}

TEST(Digest, Sha256InPiecesMatchesTheWholeInput) {
  std::string bytes;
  for (int i = 0; i < 200000; ++i) bytes.push_back(static_cast<char>(i * 7));
  Sha256 digest;
  // 200000 bytes make three pieces of 65536 and a last one of 3392, which substr cuts short by
  // itself.
  for (std::size_t at = 0; at < bytes.size(); at += 65536) digest.update(std::string_view(bytes).substr(at, 65536));
  EXPECT_EQ(digest.finish_hex(), sha256_hex(bytes));
  EXPECT_EQ(Sha256().finish_hex(), sha256_hex(""));
}

TEST(Digest, Base64WithPadding) {
  struct Case {
    std::string input;
    std::string output;
  };
  // Covers each padding length, and with the last input the characters + and / of the standard
  // alphabet.
  const Case cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xfb\xff", "+/8="},
  };
  for (const Case& c : cases) EXPECT_EQ(base64_encode(c.input), c.output) << c.input;
  // Long input stays on one line.
  EXPECT_EQ(base64_encode(std::string(300, 'a')).find('\n'), std::string::npos);
}

}  // namespace
}  // namespace tonwick
