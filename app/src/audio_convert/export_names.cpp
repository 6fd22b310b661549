/*
 * Builds the file name proposed for an exported take from its title, or from its id when the title
 * is blank. The title is shortened, then cleaned of characters that file systems such as those of
 * Windows refuse, then trimmed at the end.
 */
#include "audio_convert/export_names.h"

#include "text/unicode_text.h"
#include "util/utf8.h"

namespace tonwick {
namespace {

constexpr std::size_t kTitleLimit = 100;
constexpr std::string_view kReservedCharacters = "<>:\"/\\|?*";

// Takes an unsigned char because UTF-8 bytes from 0x80 up would be negative in a signed char and
// pass for control characters.
bool replaced_ascii(unsigned char c) {
  return c < 0x20 || c == 0x7F || kReservedCharacters.find(static_cast<char>(c)) != std::string_view::npos;
}

// U+0080 to U+009F: two bytes, 0xC2 then 0x80 to 0x9F.
bool is_c1_control(std::string_view text, std::size_t i) {
  return static_cast<unsigned char>(text[i]) == 0xC2 && i + 1 < text.size() &&
         static_cast<unsigned char>(text[i + 1]) >= 0x80 && static_cast<unsigned char>(text[i + 1]) <= 0x9F;
}

}  // namespace

std::string_view audio_format_extension(AudioFileFormat format) {
  switch (format) {
    case AudioFileFormat::wav:
      return "wav";
    case AudioFileFormat::m4a:
      return "m4a";
    case AudioFileFormat::mp3:
      return "mp3";
    case AudioFileFormat::flac:
      return "flac";
    case AudioFileFormat::other:
      break;
  }
  return "";
}

std::string sanitize_file_name(std::string_view text, std::size_t limit) {
  // Cutting before replacing makes the limit count characters of the original text.
  const std::string_view kept = first_code_points(text, limit);
  std::string out;
  out.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) {
    if (is_c1_control(kept, i)) {
      out.push_back('_');
      // Skips the second byte, so a two-byte control character becomes one underscore, not two.
      ++i;
    } else {
      out.push_back(replaced_ascii(static_cast<unsigned char>(kept[i])) ? '_' : kept[i]);
    }
  }
  return out;
}

std::string export_file_name(std::string_view title, std::string_view take_id, AudioFileFormat format) {
  std::string stem = sanitize_file_name(title, kTitleLimit);
  if (is_blank(stem)) {
    stem = take_id;
  } else {
    // Erases from just after the last character worth keeping: in "Take 1. ." that is index 5, so
    // everything from 6 goes.
    stem.erase(stem.find_last_not_of(" .") + 1);
  }
  return "Tonwick - " + stem + "." + std::string(audio_format_extension(format));
}

}  // namespace tonwick
