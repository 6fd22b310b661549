#pragma once

#include <string_view>

namespace tonwick {

// Receives text piece by piece as it is produced, for example a file being written.
// A sink that fails keeps its first error and ignores what follows.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(std::string_view bytes) = 0;
};

}  // namespace tonwick
