#include "util/random.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tonwick {

// The kernel's generator directly: the same source OpenSSL seeds from, and
// twk-mcp then needs no crypto library loaded just to make an identifier.
void fill_random_bytes(std::span<std::uint8_t> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      std::fputs("no source of random bytes\n", stderr);  // nothing sensible can go on
      std::abort();
    }
    filled += static_cast<std::size_t>(got);
  }
}

}  // namespace tonwick
