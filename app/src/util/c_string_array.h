#pragma once

#include <string>
#include <vector>

namespace tonwick {

// `texts` as the null-terminated array of C strings that exec and posix_spawn
// take for arguments and environment; valid while `texts` lives unchanged.
inline std::vector<char*> c_string_array(const std::vector<std::string>& texts) {
  std::vector<char*> array;
  array.reserve(texts.size() + 1);
  for (const auto& text : texts) array.push_back(const_cast<char*>(text.c_str()));
  array.push_back(nullptr);
  return array;
}

}  // namespace tonwick
