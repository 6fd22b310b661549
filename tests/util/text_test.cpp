/*
 * Checks the UTF-8 helpers on text given as raw bytes or literals: counting and cutting by code
 * point, recognising white space, repairing ill-formed input and lower-casing. Byte escapes are
 * used where a character is invisible or the sequence is invalid.
 */
#include "text/unicode_text.h"
#include "util/utf8.h"

#include <gtest/gtest.h>

namespace tonwick {
namespace {

TEST(Utf8, CodePointLength) {
  EXPECT_EQ(code_point_length(""), 0u);
  EXPECT_EQ(code_point_length("abc"), 3u);
  EXPECT_EQ(code_point_length("한국어"), 3u);
  EXPECT_EQ(code_point_length("\xF0\x9F\x98\x80"), 1u);
}

TEST(Utf8, BlankMeansOnlyUnicodeWhiteSpace) {
  const char* blank[] = {"", "   ", "\t\n\v\f\r", "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80\xE2\x80\x8A",
                         "\xE2\x80\xA8\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (const char* text : blank) EXPECT_TRUE(is_blank(text)) << text;
  // Zero-width space and the byte-order mark are not White_Space.
  const char* not_blank[] = {" a ", "\xE2\x80\x8B", "\xEF\xBB\xBF", "x"};
  for (const char* text : not_blank) EXPECT_FALSE(is_blank(text)) << text;
}

TEST(Utf8, FirstCodePointsNeverSplitsACharacter) {
  EXPECT_EQ(first_code_points("abc", 2), "ab");
  EXPECT_EQ(first_code_points("abc", 3), "abc");
  EXPECT_EQ(first_code_points("abc", 9), "abc");
  EXPECT_EQ(first_code_points("한국어", 2), "한국");
  // The emoji takes four bytes but counts as one code point, so two code points are five bytes
  // here.
  EXPECT_EQ(first_code_points("a\xF0\x9F\x98\x80" "b", 2), "a\xF0\x9F\x98\x80");
  EXPECT_EQ(first_code_points("abc", 0), "");
}

TEST(Utf8, TrimRemovesWhiteSpaceAtBothEndsOnly) {
  EXPECT_EQ(trim_white_space("\xE3\x80\x80 a b\xC2\xA0\t"), "a b");
  EXPECT_EQ(trim_white_space("\xE2\x80\x8Bx"), "\xE2\x80\x8Bx");
  EXPECT_EQ(trim_white_space(" \n "), "");
}

TEST(Utf8, LossyConversionReplacesEachIllFormedSequence) {
  struct Case {
    std::string input;
    std::string output;
  };
  const std::string r = "\xEF\xBF\xBD";
  // A cut-off sequence gives one replacement for the bytes that began it properly: F0 9F 98
  // followed by A becomes one U+FFFD, and the A is kept.
  const Case cases[] = {
      {"plain 한국어", "plain 한국어"},
      {"a\xFF" "b", "a" + r + "b"},
      {"\xC3", r},                              // truncated two-byte sequence
      {"\xE2\x82", r},                          // truncated three-byte sequence, one replacement
      {"\xE0\x80\x80", r + r + r},              // overlong: every byte on its own
      {"\xED\xA0\x80", r + r + r},              // a surrogate encoded in UTF-8
      {"\xF0\x9F\x98" "A", r + "A"},
      {"\x80\x80", r + r},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_lossy(c.input), c.output);
    EXPECT_TRUE(is_valid_utf8(utf8_lossy(c.input)));
  }
  // C0 AF is an overlong form of the slash, which UTF-8 does not allow.
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));
}

TEST(Utf8, LowerCaseIsUnicodeAware) {
  // The last sigma of a word becomes ς while the first becomes σ, so the result depends on
  // neighbouring letters.
  EXPECT_EQ(to_lower("ABC Ünïcödé ΣΑΣ"), "abc ünïcödé σας");
  // One code point can become two: İ turns into i and the combining dot U+0307, three bytes
  // instead of two.
  EXPECT_EQ(to_lower("İ"), "i\xCC\x87");
  EXPECT_EQ(to_lower("한국어"), "한국어");
}

}  // namespace
}  // namespace tonwick
