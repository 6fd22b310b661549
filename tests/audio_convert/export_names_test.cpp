/*
 * Checks how a title turns into a proposed export file name: unsafe characters become underscores,
 * the length is limited, and a title of nothing but blanks gives way to the take's id.
 */
#include "audio_convert/export_names.h"

#include <gtest/gtest.h>

#include <string>

namespace tonwick {
namespace {

TEST(SanitizeFileName, ReplacesReservedAndControlCharactersAndKeepsTheRest) {
  // The limit counts characters, not bytes: two Hangul syllables survive a limit of 2. A two-byte
  // control character becomes one underscore. The explicit length 12 keeps the embedded NUL in the
  // input.
  const struct {
    std::string in;
    std::size_t limit;
    std::string out;
  } cases[] = {
      {"a<b>c:d\"e/f\\g|h?i*j", 100, "a_b_c_d_e_f_g_h_i_j"},
      {std::string("tab\tnul\0del\x7F", 12), 100, "tab_nul_del_"},
      {"c1 \xC2\x80 \xC2\x9F kept \xC2\xA0", 100, "c1 _ _ kept \xC2\xA0"},
      {"연습 練習 práctica", 100, "연습 練習 práctica"},
      {"연습입니다", 2, "연습"},
      {"abc", 0, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in, c.limit), c.out) << c.in;
}

TEST(ExportFileName, ProposesTheTitleOrTheTakeId) {
  const std::string id = "0b8a4d5e-7f7b-4c31-9d3e-6a2f4e1c9b70";
  // Spaces and dots are trimmed at the end but kept at the start. Trimming follows the cut to
  // length, so blanks that the cut leaves at the end go too.
  const struct {
    std::string title;
    AudioFileFormat format;
    std::string name;
  } cases[] = {
      {"Morning: warm/up?", AudioFileFormat::mp3, "Tonwick - Morning_ warm_up_.mp3"},
      {"", AudioFileFormat::wav, "Tonwick - " + id + ".wav"},
      {"  \u3000 ", AudioFileFormat::flac, "Tonwick - " + id + ".flac"},
      {" \t ", AudioFileFormat::flac, "Tonwick -  _.flac"},  // the tab is made safe first
      {"  Intro. . ", AudioFileFormat::m4a, "Tonwick -   Intro.m4a"},
      {std::string(98, 'x') + "  yz", AudioFileFormat::wav, "Tonwick - " + std::string(98, 'x') + ".wav"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_file_name(c.title, id, c.format), c.name) << c.title;
}

}  // namespace
}  // namespace tonwick
