#include "util/random.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace tonwick {

void fill_random_bytes(std::span<std::uint8_t> out) {
  if (out.empty()) return;
  if (RAND_bytes(out.data(), static_cast<int>(out.size())) == 1) return;
  // OpenSSL's generator failed to seed; ask the kernel directly.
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
