#pragma once

// Short, stable names for parametrised test cases, made from the text a case
// is about; never from raw parameter bytes.

#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>

namespace tonwick {

// The first `max_words` runs of ASCII letters and digits of `text`, joined by "_".
inline std::string words_name(std::string_view text, std::size_t max_words) {
  std::string name;
  std::size_t words = 0;
  bool in_word = false;
  for (const char c : text) {
    const bool word_char = std::isalnum(static_cast<unsigned char>(c)) != 0;
    if (word_char && !in_word) {
      if (words == max_words) break;
      if (words > 0) name += '_';
      ++words;
    }
    if (word_char) name += c;
    in_word = word_char;
  }
  return name;
}

// A reader's error "<what> at line L column C" as "<first words of what>_L<L>C<C>".
inline std::string error_case_name(std::string_view message) {
  constexpr std::string_view kAt = " at line ";
  constexpr std::size_t kWords = 6;
  const std::size_t at = message.rfind(kAt);
  if (at == std::string_view::npos) return words_name(message, kWords);
  std::string position = words_name(message.substr(at + kAt.size()), 3);  // "L_column_C"
  const std::size_t column = position.find("_column_");
  if (column != std::string::npos) position.replace(column, 8, "C");
  return words_name(message.substr(0, at), kWords) + "_L" + position;
}

}  // namespace tonwick
